// A video buffer over a picture of its own, made by the frame-buffer factory
// for the host to fill through GetData. Callback arguments -1 and 0, as the
// core's renderers pass them.
#pragma once

#include "media/api/RkVideoFrameBuffer.h"

class RkMutableVideoFrameBuffer final : public RkVideoFrameBuffer {
 public:
  // The picture comes from the SDK's frame allocator; when it refuses, the
  // buffer is a valid empty one.
  RkMutableVideoFrameBuffer(int32_t pixelFormat, int32_t width, int32_t height);
};
