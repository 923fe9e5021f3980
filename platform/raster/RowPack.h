// Writing a run of pixels as B, G, R, A bytes from 0..1 floats, with the
// rounding of toUnorm8 (Taps.h), and the limited-range YUV programs' matrix
// on the way. Four pixels at a time where the processor has SSE2; the lanes
// compute exactly what the scalar forms compute, so either gives the same
// bytes.
#pragma once

#include <cstdint>

namespace platform::raster {

// out[4n..4n+3] = toUnorm8 of b[n], g[n], r[n] and a[n] (0xFF when a is null).
void packBgraRun(const float* r, const float* g, const float* b, const float* a, int count, uint8_t* out);

// (R, G, B) = rows 0..2 of `matrix` applied to (Y, U, V, 1), each row as
// ((m0 Y + m1 U) + m2 V) + m3, written as B, G, R, 0xFF.
// out[4n..4n+3] = in[4n..4n+2] and 0xFF: 32-bit pixels copied with their
// fourth byte made opaque, in one pass over the row.
void copyOpaqueRun(const uint8_t* in, int count, uint8_t* out);

void yuvToBgraRun(const float (*matrix)[4], const float* y, const float* u, const float* v, int count, uint8_t* out);

}  // namespace platform::raster
