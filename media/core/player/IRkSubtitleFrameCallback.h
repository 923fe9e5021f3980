// Receives every rendered subtitle frame of a player. The render side reuses
// its frame: a callee that keeps it takes its own reference.
#pragma once

#include <cstdint>

struct RkFrame;

class IRkSubtitleFrameCallback {
 public:
  virtual ~IRkSubtitleFrameCallback() = default;
  virtual void onSubtitleRkFrame(RkFrame* frame, int32_t index, int32_t flags) = 0;
};
