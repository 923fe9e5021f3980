// Writing runs of pixels as B, G, R, A bytes from sample sums (RowSampler.h)
// with the rounding of toUnorm8 (Taps.h), the value the per-pixel path
// writes for a sample that reaches the target unchanged. Sixteen values at a
// time where the processor has SSE2; every form gives the same bytes.
#pragma once

#include <cstdint>

namespace platform::raster {

// out[i] = toUnorm8(blended8ToFloat(sums[i])).
void sumsToUnorm8(const int32_t* sums, int count, uint8_t* out);

// Four-channel sums (B, G, R, A as a texel stores them) to the pixel's
// bytes; the fourth byte is 0xFF unless `keepAlpha`.
void bgraSumsToBgra(const int32_t* sums, int count, bool keepAlpha, uint8_t* out);

// Grey sums to B = G = R = the grey, A = 0xFF.
void greySumsToBgra(const int32_t* sums, int count, uint8_t* out);

// out[4n..4n+3] = in[4n..4n+2] and 0xFF: 32-bit pixels copied with their
// fourth byte made opaque, in one pass over the row.
void copyOpaqueRun(const uint8_t* in, int count, uint8_t* out);

}  // namespace platform::raster
