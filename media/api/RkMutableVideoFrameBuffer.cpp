/*
 * Allocates a picture of the given format and size and has the base adopt it.
 */
#include "media/api/RkMutableVideoFrameBuffer.h"

#include "media/api/RkFrameOps.h"

RkMutableVideoFrameBuffer::RkMutableVideoFrameBuffer(int32_t pixelFormat, int32_t width, int32_t height)
    : RkVideoFrameBuffer(AdoptFrame{}, rk_lorvex::rkFrameAllocVideo(pixelFormat, width, height), -1, 0) {}
