/*
 * Makes a new writable buffer per call; if the object's own memory cannot be allocated, the caller
 * gets null.
 */
#include "media/api/RkVideoFrameBufferFactory.h"

#include <new>

#include "media/api/RkMutableVideoFrameBuffer.h"

IRkVideoFrameBuffer* RkVideoFrameBufferFactory::CreateVideoFrameBuffer(int32_t pixelFormat, int32_t width,
                                                                       int32_t height) {
  return new (std::nothrow) RkMutableVideoFrameBuffer(pixelFormat, width, height);
}
