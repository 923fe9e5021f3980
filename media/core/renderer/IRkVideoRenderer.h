/*
 * Extends the common renderer contract for video with a drawing target, a scale mode and a query
 * for accepted pixel formats.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "media/core/renderer/IRkRenderer.h"

class IRkVideoRenderer : public IRkRenderer {
 public:
  virtual int32_t setVideoRenderTarget(void* target) = 0;
  virtual int32_t setVideoGravity(int32_t scaleMode) = 0;
  virtual int32_t reserved(int32_t argument) = 0;
  // In preference order.
  virtual int32_t getSupportedPixelFormats(std::vector<int32_t>* formats) = 0;
};
