// The demo sub-process's RPC manager: the player host's interface and start-up
// rules, with "setUin" as the player host binds it and one operation of its
// own, "echo".
#pragma once

#include <string>

#include "base/rpc/SubProcessMgrBase.h"

class DemoIpc : public rpc::SubProcessMgrBase {
 public:
  static constexpr const char* kTag = "DemoIpc";
  // Exit code of a process whose parent is gone (keep-alive failure, call
  // time-out, transport failure).
  static constexpr int kExitParentLost = 3;

  // The process's one manager, created on first use; installs the stderr RPC
  // logger unless one is installed.
  static DemoIpc* instance();

  void onConnected() override {}
  // Logs and ends the process with kExitParentLost.
  [[noreturn]] void onDisconnected() override;
  void registerHandlers() override;

  // "echo": the narrow string it was given.
  std::string echo(std::string text);

  // Runs until the process ends.
  [[noreturn]] void runLoop();

 private:
  DemoIpc();
};
