// The client's frame post-processing, passed through the player.
#pragma once

#include <cstdint>

struct RkFrame;

// Flag bit handed to the callback: a flush happened since the previous call.
inline constexpr int32_t kRkPostProcessFlagFlushed = 0x2;

class IRkPostProcessFrameCallback {
 public:
  virtual ~IRkPostProcessFrameCallback() = default;
  // A frame holding a reference for the caller, or null to keep the input.
  virtual RkFrame* onPostProcessFrame(RkFrame* frame, int32_t flags) = 0;
};
