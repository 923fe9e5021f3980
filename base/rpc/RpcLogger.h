// The RPC library's only way to log: the host installs its RpcLogger in
// rpc::g_logger; while none is installed the library logs nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace rpc {

class RpcLogger {
 public:
  virtual ~RpcLogger() = default;
  // Never called by the library.
  virtual void RPC_LogReserved(const char* tag, const char* text) = 0;
  virtual void RPC_LogI(const char* tag, const char* text) = 0;
  // Never called by the library itself.
  virtual void RPC_LogW(const char* tag, const char* text) = 0;
  virtual void RPC_LogE(const char* tag, const char* text) = 0;
  // A transport exception or a synchronous call past its time-out: the host
  // decides (the hosts log it and end the process).
  virtual void RPC_OnException(const std::string& entityName, const char* funcOrKey, int32_t code,
                               const std::string& message) = 0;
};

// The installed logger, or null. The library never frees it.
extern std::atomic<RpcLogger*> g_logger;

// Log through g_logger when one is installed.
void logI(const char* tag, const char* text);
void logE(const char* tag, const char* text);

// printf-style forms of logI and logE. Nothing is formatted while no logger is
// installed; a text is cut at 255 bytes.
void logFormatI(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logFormatE(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rpc
