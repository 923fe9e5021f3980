// The demo's RPC logger: every record goes into the process log and, as one
// line, to standard error.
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

  // Writes `text` into the process log (level 'I', 'W' or 'E'; the text is
  // taken as it is) and "subproc_demo[<pid>] <level> <tag>: <text>" to stderr.
  static void write(char level, const char* tag, const char* text, const char* function = "main");
};
