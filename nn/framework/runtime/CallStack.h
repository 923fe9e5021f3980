// The calling thread's call stack as text lines "[  i#] function at file (line)",
// for the check report and for failed status objects.
#pragma once

#include <cstdint>

namespace drav {

// Called once per frame that has a function name and a source line; its
// answer is passed back by CaptureCallStack.
using CallStackCallback = bool (*)(void* address, const char* name, const char* text, void* user);

// The frames of one walk of the calling thread's stack.
class CallStackTracer {
 public:
  static constexpr int32_t MaxFrames = 64;

  // Walks the calling thread's stack: `skip` frames are dropped after the
  // caller of Capture (0: the first frame is that caller), then at most
  // `limit` frames are kept (no more than MaxFrames).
  void Capture(int32_t skip, int32_t limit);

  // Describes each kept frame i (from 0) as "[%3u#] %s at %s (%lu)" (name,
  // file, line; cut to 1024 bytes) and hands it to `callback`, or prints it
  // with a line break to standard output when there is none. A frame
  // without a function name or a source line gives no text. Returns the
  // last callback's answer (false when it was never called).
  bool Report(CallStackCallback callback, void* user) const;

  int32_t FrameCount() const { return mFrameCount; }
  void* Frame(int32_t i) const { return mFrames[i]; }

 private:
  void* mFrames[MaxFrames] = {};
  int32_t mFrameCount = 0;
};

// Capture and Report in one: `skip` counts from the caller of
// CaptureCallStack (0: the first frame shown is that caller).
bool CaptureCallStack(int32_t skip, int32_t limit, CallStackCallback callback, void* user);

}  // namespace drav
