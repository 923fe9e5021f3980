#include "apps/browserhost/RpcLoggerImpl.h"

#include "apps/browserhost/IpcManager.h"
#include "base/processlog/ProcessLog.h"

namespace browserhost {

// The library's text is the message, never a format.
void RpcLoggerImpl::RPC_LogI(const char* tag, const char* text) {
  writeProcessLog(2, __FILE__, __LINE__, "RpcLoggerImpl::RPC_LogI", tag, "%s", LogArg::fromString(text));
}

void RpcLoggerImpl::RPC_LogW(const char* tag, const char* text) {
  writeProcessLog(3, __FILE__, __LINE__, "RpcLoggerImpl::RPC_LogW", tag, "%s", LogArg::fromString(text));
}

void RpcLoggerImpl::RPC_LogE(const char* tag, const char* text) {
  writeProcessLog(4, __FILE__, __LINE__, "RpcLoggerImpl::RPC_LogE", tag, "%s", LogArg::fromString(text));
}

void RpcLoggerImpl::RPC_OnException(const std::string&, const char* funcOrKey, int32_t code,
                                    const std::string& message) {
  writeProcessLog(4, __FILE__, __LINE__, "RpcLoggerImpl::RPC_OnException", "WebviewIpc",
                  "OnException errCode=%d, funcName=%s, errMsg = %s", LogArg::fromInt32(code),
                  LogArg::fromString(funcOrKey ? funcOrKey : ""), LogArg::fromString(message.c_str()));
  // While connecting, the failed call answers with its error and start-up
  // reports it (dllMain returns -1); afterwards the messenger is gone.
  IpcManager* ipc = IpcManager::instance();
  if (!ipc->connecting()) ipc->onDisconnected();
}

}  // namespace browserhost
