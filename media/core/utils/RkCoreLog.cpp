#include "media/core/utils/RkCoreLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Set once by the host at start-up and read on every log call from any thread:
// relaxed atomics cost a plain load and keep the reads well defined.
std::atomic<int> g_maxLevel{RK_LOG_LEVEL_INFO};
std::atomic<RkCoreLogCallbackFn> g_callback{nullptr};

const char* baseName(const char* path) {
  if (path == nullptr) return "";
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // namespace

void rkCoreLog(int level, const char* file, int line, const char* /*function*/, const char* tag, const char* format,
               ...) {
  if (level > g_maxLevel.load(std::memory_order_relaxed)) return;
  const RkCoreLogCallbackFn callback = g_callback.load(std::memory_order_acquire);
  if (callback == nullptr) return;  // nobody receives the line: format nothing

  constexpr int kLimit = kRkCoreLogMaxLineBytes + 1;  // snprintf limits count the NUL
  char buffer[kLimit + 1];
  int used = std::snprintf(buffer, kLimit, "[%s][%s:%d]", tag ? tag : "", baseName(file), line);
  if (used < 0) used = 0;
  if (used > kLimit - 1) used = kLimit - 1;
  buffer[used] = '\0';
  if (format != nullptr && used < kLimit - 1) {
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(buffer + used, static_cast<size_t>(kLimit - used), format, args) < 0) buffer[used] = '\0';
    va_end(args);
  }

  callback(level, "PlayerCore", buffer);
}

int rkGetCoreLogLevel() { return g_maxLevel.load(std::memory_order_relaxed); }

bool rkCoreLogEnabled(RkLogLevel level) {
  return level <= g_maxLevel.load(std::memory_order_relaxed) && g_callback.load(std::memory_order_acquire) != nullptr;
}

extern "C" void SetLogCallback(RkCoreLogCallbackFn callback) { g_callback.store(callback, std::memory_order_release); }

extern "C" void SetLogLevel(int level) { g_maxLevel.store(level, std::memory_order_relaxed); }
