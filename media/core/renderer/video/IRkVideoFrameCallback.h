// Receives every rendered video frame (frame-output option of the player).
#pragma once

#include <cstdint>

struct RkFrame;

class IRkVideoFrameCallback {
 public:
  virtual ~IRkVideoFrameCallback() = default;
  // The callee takes its own reference when it keeps the frame.
  virtual void onRkFrame(RkFrame* frame, int32_t index, int32_t flags) = 0;
};
