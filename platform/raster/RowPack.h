// Writing runs of pixels as B, G, R, A bytes from sample sums (RowSampler.h)
// with the rounding of toUnorm8 (Taps.h), the value the per-pixel path
// writes for a sample that reaches the target unchanged. Sixteen values at a
// time where the processor has SSE2; every form gives the same bytes.
#pragma once

#include <cstdint>

#include "platform/raster/Taps.h"

namespace platform::raster {

// toUnorm8(blended8ToFloat(sum)) for a sum of 0 .. 255 x 65536. It rounds to
// the nearest level, halves up: (sum + 32768) >> 16; the float form agrees
// with that for every such sum but those a hair below a half (a fraction of
// 32767), where its own rounding may tip the level up. Those take the float
// form itself, so the result is always the per-pixel path's.
inline bool unorm8NeedsFloat(int32_t sum) { return (sum & 0xFFFF) == 0x7FFF; }
inline uint8_t unorm8OfSum(int32_t sum) {
  if (unorm8NeedsFloat(sum)) return toUnorm8(blended8ToFloat(static_cast<uint32_t>(sum)));
  return static_cast<uint8_t>((sum + 0x8000) >> 16);
}

// out[i] = unorm8OfSum(sums[i]).
void sumsToUnorm8(const int32_t* sums, int count, uint8_t* out);

// Grey bytes to pixels B = G = R = the grey, A = 0xFF.
void greyToBgra(const uint8_t* grey, int count, uint8_t* out);

// out[4n..4n+3] = in[4n..4n+2] and 0xFF: 32-bit pixels copied with their
// fourth byte made opaque, in one pass over the row (in place too).
void copyOpaqueRun(const uint8_t* in, int count, uint8_t* out);
// The same into memory that is not read again soon (a window's surface),
// where the processor can store around its caches.
void streamOpaqueRun(const uint8_t* in, int count, uint8_t* out);
// 32-bit pixels copied as they are into such memory.
void streamCopyRun(const uint8_t* in, int count, uint8_t* out);

}  // namespace platform::raster
