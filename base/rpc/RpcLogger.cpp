#include "base/rpc/RpcLogger.h"

namespace rpc {

std::atomic<RpcLogger*> g_logger{nullptr};

void logI(const char* tag, const char* text) {
  if (RpcLogger* l = g_logger.load()) l->RPC_LogI(tag, text);
}

void logE(const char* tag, const char* text) {
  if (RpcLogger* l = g_logger.load()) l->RPC_LogE(tag, text);
}

}  // namespace rpc
