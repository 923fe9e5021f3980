// The process-wide maker of writable video buffers (RkGetRkVideoFrameBufferFactory).
#pragma once

#include "media/api/IRkVideoFrameBufferFactory.h"

class RkVideoFrameBufferFactory final : public IRkVideoFrameBufferFactory {
 public:
  IRkVideoFrameBuffer* CreateVideoFrameBuffer(int32_t pixelFormat, int32_t width, int32_t height) override;
};
