// Makes writable video pictures for the host (RkGetRkVideoFrameBufferFactory).
#pragma once

#include <cstdint>

class IRkVideoFrameBuffer;

class IRkVideoFrameBufferFactory {
 public:
  // A buffer over a new picture in the core's pixel format numbering, its
  // planes one block without row padding. A size that is not positive, a
  // palette format, a format without planes or too little memory give an
  // empty buffer (no frame); null only when the buffer itself cannot be made.
  virtual IRkVideoFrameBuffer* CreateVideoFrameBuffer(int32_t pixelFormat, int32_t width, int32_t height) = 0;
  virtual ~IRkVideoFrameBufferFactory() = default;
};
