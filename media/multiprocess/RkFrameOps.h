// The multi-process library's own copies of the core's frame routines.
// libRkCore.so exports only its C entry points, so the library carries these,
// on the core's record layout and reference-count block: a frame made here may
// be released by the core or the SDK and the other way round.
#pragma once

#include <cstdint>

#include "media/core/utils/RkMediaRecords.h"

namespace rkmp {

// A new video frame (media type 0, count 1) in the core's pixel format
// numbering, its planes one owned block at FFmpeg's tight line sizes
// (alignment 1). Null when a side is not positive, the format has no planes
// or carries a palette, or memory runs out.
RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height);
// A new audio frame (media type 1, count 1) of silence (0x80 for the unsigned
// 8-bit formats, else 0): one owned block, one plane per channel for a planar
// format; linesize[0] is the byte count of one plane. Null for non-positive
// sizes, a format FFmpeg does not know, or no memory.
RkFrame* rkFrameAllocAudio(int32_t sampleFormat, int32_t samples, int32_t channels);
// Adds one holder; null does nothing. Returns the frame.
RkFrame* rkFrameRef(RkFrame* frame);
// Drops one holder under the frame's own lock; the last one runs the frame's
// free and release callbacks and frees it. Null is ignored.
void rkFrameRelease(RkFrame* frame);

// The rows of plane `plane` of a picture `height` rows high: a chroma plane
// (1 or 2) has the height shifted by the format's vertical chroma shift,
// rounded up; the others have `height`. 0 for a plane the format lacks.
int32_t rkVideoPlaneRows(int32_t pixelFormat, int32_t plane, int32_t height);
// The number of planes of a core pixel format, from FFmpeg's descriptor; 0
// or less for a format FFmpeg does not know.
int32_t rkVideoPlaneCount(int32_t pixelFormat);
// True for a planar core sample format (one plane per channel).
bool rkIsPlanarSampleFormat(int32_t sampleFormat);

}  // namespace rkmp
