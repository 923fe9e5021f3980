// The library's own copies of the core's frame routines, with the core's
// behaviour and record layout, so that a frame made on either side can be
// released on the other: the library links nothing of the core. Only BGRA
// frames are ever allocated here (the read-back's results).
#pragma once

#include <cstdint>

#include "media/core/utils/RkMediaRecords.h"

namespace rkdx11 {

// Every field to its default; a record with an ownership block gets a fresh
// count block (count 1, recursive mutex).
void rkFrameReset(RkFrame* frame);
// A BGRA frame (the core's format 28): one plane with rows of width x 4 bytes
// in one owned block. Null for another format, a side below 1, a picture too
// large for 32-bit sizes, or when memory runs out.
RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height);
// Adds one holder under the frame's own mutex; the frame itself.
RkFrame* rkFrameRef(RkFrame* frame);
// Drops one holder; the last one frees the payload, the side data and the record.
void rkFrameRelease(RkFrame* frame);

}  // namespace rkdx11
