// The SDK's own copies of the core's frame routines. libRkCore.so exports only
// its C entry points, so the SDK carries these, on the core's record layout
// and reference-count block: either side may take or drop a reference on a
// frame the other made, and the last release frees it the same way.
#pragma once

#include <cstdint>

#include "media/core/utils/RkMediaRecords.h"

namespace rk_lorvex {

// A new video frame (media type 0, count 1) in the core's pixel format
// numbering, its planes one owned block laid out as FFmpeg lays out an image
// at alignment 1; the plane list names the format's planes. Null when width
// or height is not positive, the format has no planes (or only hardware
// surfaces), it carries a palette or a pseudo-palette (FFmpeg 4's list: pal8,
// gray, rgb8, bgr8, rgb4_byte, bgr4_byte), or memory runs out.
RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height);
// Adds one holder; null does nothing. Returns the frame.
RkFrame* rkFrameRef(RkFrame* frame);
// Drops one holder under the frame's own lock (the count stops at 0); the
// last one runs the frame's free and release callbacks and frees it.
void rkFrameRelease(RkFrame* frame);
// A holder on a video picture whose rows are tight, each line exactly its
// visible bytes, for readers that get no line size: the frame itself when its
// rows are tight already (or its format has no image layout), else a new copy
// laid out as rkFrameAllocVideo lays one out. Null for null, and when a copy
// was needed but could not be made.
RkFrame* rkFrameRefTight(RkFrame* frame);

}  // namespace rk_lorvex
