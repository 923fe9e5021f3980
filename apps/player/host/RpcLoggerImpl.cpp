#include "apps/player/host/RpcLoggerImpl.h"

#include <string_view>

#include "apps/player/host/PlayerIpc.h"
#include "base/processlog/ProcessLog.h"

namespace player_host {

namespace {

// The text is the message, never a format.
void line(int level, const char* tag, const char* text) {
  writeProcessLog(level, __FILE__, __LINE__, "RpcLoggerImpl", tag, "%s", LogArg::fromString(text));
}

}  // namespace

void RpcLoggerImpl::RPC_LogI(const char* tag, const char* text) { line(2, tag, text); }
void RpcLoggerImpl::RPC_LogW(const char* tag, const char* text) { line(3, tag, text); }
void RpcLoggerImpl::RPC_LogE(const char* tag, const char* text) { line(4, tag, text); }

void RpcLoggerImpl::RPC_OnException(const std::string&, const char* funcOrKey, int32_t code,
                                    const std::string& message) {
  writeProcessLog(4, __FILE__, __LINE__, "RpcLoggerImpl::RPC_OnException", PlayerIpc::kTag,
                  "OnException errCode=%d, funcName=%s, errMsg = %s", LogArg::fromInt32(code),
                  LogArg::fromString(funcOrKey ? funcOrKey : ""), LogArg::fromString(message.c_str()));
  // A slow or failed poll of the download is only reported: the poll
  // counts 0 bytes, and the keep-alive alone decides that the messenger is gone.
  if (std::string_view(funcOrKey ? funcOrKey : "").starts_with("ipc_PollingData")) return;
  PlayerIpc* ipc = PlayerIpc::instance();
  // While connecting, the failed call answers with its error and start-up
  // reports it (status 255); afterwards the messenger is gone.
  if (ipc && !ipc->connecting()) ipc->onDisconnected();
}

}  // namespace player_host
