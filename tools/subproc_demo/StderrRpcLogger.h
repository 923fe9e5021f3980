// The demo's RPC logger: one line per record on standard error, until the
// process log takes over.
#pragma once

#include <string>

#include "base/rpc/RpcLogger.h"

class StderrRpcLogger : public rpc::RpcLogger {
 public:
  void RPC_LogReserved(const char* tag, const char* text) override;
  void RPC_LogI(const char* tag, const char* text) override;
  void RPC_LogW(const char* tag, const char* text) override;
  void RPC_LogE(const char* tag, const char* text) override;
  // Logs the failure and ends the process: the parent is as good as gone.
  void RPC_OnException(const std::string& entityName, const char* funcOrKey, int32_t code,
                       const std::string& message) override;

  // "subproc_demo[<pid>] <level> <tag>: <text>"
  static void write(char level, const char* tag, const char* text);
};
