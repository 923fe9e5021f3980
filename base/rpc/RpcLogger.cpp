/*
 * Passes the library's log lines to the logger installed in g_logger, as they come or after
 * formatting into a fixed buffer. Each call loads the pointer once, so the null test and the use
 * see the same logger.
 */
#include "base/rpc/RpcLogger.h"

#include <cstdarg>
#include <cstdio>

namespace rpc {
namespace {

void logFormatted(void (RpcLogger::*sink)(const char*, const char*), const char* tag, const char* format,
                  va_list args) {
  RpcLogger* l = g_logger.load();
  if (!l) return;
  char text[256];
  // vsnprintf cuts the text but still terminates it: a 300-byte result leaves 255 bytes and the
  // NUL.
  std::vsnprintf(text, sizeof text, format, args);
  (l->*sink)(tag, text);
}

}  // namespace

std::atomic<RpcLogger*> g_logger{nullptr};

void logI(const char* tag, const char* text) {
  if (RpcLogger* l = g_logger.load()) l->RPC_LogI(tag, text);
}

void logE(const char* tag, const char* text) {
  if (RpcLogger* l = g_logger.load()) l->RPC_LogE(tag, text);
}

void logFormatI(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(&RpcLogger::RPC_LogI, tag, format, args);
  va_end(args);
}

void logFormatE(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(&RpcLogger::RPC_LogE, tag, format, args);
  va_end(args);
}

}  // namespace rpc
