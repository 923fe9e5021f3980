/*
 * Builds one text line per log call and passes it to a callback held in a single atomic pointer.
 * The pointer starts null, so a call returns before formatting until a receiver is installed.
 */
#include "media/d3d11renderer/RkRendererLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<RkRendererLogCallbackFn> rendererLogCallback{nullptr};

// Cuts only at '/': "a/b.cpp" gives "b.cpp", a path without one stays whole and null gives "".
const char* baseName(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "");
}

}  // namespace

bool rkRendererLogEnabled(int level) {
  return level <= RK_RENDERER_LOG_INFO && rendererLogCallback.load(std::memory_order_acquire) != nullptr;
}

void rkRendererLog(int level, const char* file, int line, const char* /*function*/, const char* tag, const char* format,
                   ...) {
  // One load serves both the test and the call, so removing the callback meanwhile cannot turn it
  // null in between.
  const RkRendererLogCallbackFn callback = rendererLogCallback.load(std::memory_order_acquire);
  if (level > RK_RENDERER_LOG_INFO || !callback) return;
  char text[kRkRendererLogMaxLineBytes + 1] = {};
  int used = std::snprintf(text, sizeof text, "[%s][%s:%d]", tag ? tag : "", baseName(file), line);
  if (used < 0) used = 0;
  // snprintf returns the length it wanted, not what fitted. A prefix of 5120 or more would make
  // the size below wrap, so the message is then left out.
  if (used < kRkRendererLogMaxLineBytes) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, args);
    va_end(args);
  }
  callback(level, "PlayerCore", text);
}

void rkSetRendererLogCallbackForTesting(RkRendererLogCallbackFn callback) {
  rendererLogCallback.store(callback, std::memory_order_release);
}
