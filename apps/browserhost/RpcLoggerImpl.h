// The browser host's RPC logger: the RPC library's lines go to the process
// log; a failed call or transport error means the messenger is lost, except
// while the host is still connecting, where it makes start-up fail.
#pragma once

#include "base/rpc/RpcLogger.h"

namespace browserhost {

class RpcLoggerImpl : public rpc::RpcLogger {
 public:
  void RPC_LogReserved(const char*, const char*) override {}
  void RPC_LogI(const char* tag, const char* text) override;
  void RPC_LogW(const char* tag, const char* text) override;
  void RPC_LogE(const char* tag, const char* text) override;
  void RPC_OnException(const std::string& entityName, const char* funcOrKey, int32_t code,
                       const std::string& message) override;
};

}  // namespace browserhost
