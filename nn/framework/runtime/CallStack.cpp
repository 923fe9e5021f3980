/*
 * Stores the raw return addresses of the calling thread in a fixed array first, and turns them
 * into text only when Report runs. Capture and CaptureCallStack each add one to the skip count for
 * their own frame, so neither may be inlined. CaptureCallStack(1, 5, ...) asks Capture to skip 2,
 * which asks the walker to skip 3.
 */
#include "nn/framework/runtime/CallStack.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/stacktrace/StackCapture.h"
#include "platform/stacktrace/SymbolLookup.h"

namespace drav {

namespace {
constexpr size_t kFrameTextBytes = 1024;
}  // namespace

__attribute__((noinline)) void CallStackTracer::Capture(int32_t skip, int32_t limit) {
  const int32_t kept = std::clamp(limit, 0, MaxFrames);
  // One more frame to drop: this function's own.
  mFrameCount = platform::stacktrace::captureReturnAddresses(mFrames, kept, std::max(skip, 0) + 1);
}

bool CallStackTracer::Report(CallStackCallback callback, void* user) const {
  bool answer = false;
  for (int32_t i = 0; i < mFrameCount; ++i) {
    const auto function = platform::stacktrace::functionOfReturnAddress(mFrames[i]);
    // A frame passed over keeps its number, so the shown indexes can have gaps.
    if (!function) continue;
    const auto line = platform::stacktrace::sourceLineOfReturnAddress(mFrames[i]);
    if (!line) continue;
    const std::string name = function->empty() ? std::string("[unknown function]") : *function;
    char text[kFrameTextBytes];
    std::snprintf(text, sizeof text, "[%3u#] %s at %s (%lu)", static_cast<unsigned>(i), name.c_str(),
                  line->file.c_str(), line->line);
    if (callback != nullptr) {
      // Name and text live only for this iteration, so a callback must copy what it keeps. Each
      // answer replaces the one before, and false does not stop the loop.
      answer = callback(mFrames[i], name.c_str(), text, user);
    } else {
      std::printf("%s\n", text);
    }
  }
  return answer;
}

__attribute__((noinline)) bool CaptureCallStack(int32_t skip, int32_t limit, CallStackCallback callback, void* user) {
  CallStackTracer tracer;
  // This function's frame is dropped too.
  tracer.Capture(std::max(skip, 0) + 1, limit);
  return tracer.Report(callback, user);
}

}  // namespace drav
