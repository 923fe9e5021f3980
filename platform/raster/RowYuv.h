// The YUV pixel programs on 8-bit planes, in fixed point: (R, G, B) = rows
// 0..2 of a matrix applied to (Y, U, V, 1) with 0..1 samples, written as
// 8-bit UNORM. Samples are taken to 1/64 of a level (exact for texels read
// alone and for chroma magnified twice), the matrix's first three columns to
// 1/8192 and the rounding half up of the written level is folded into the
// constant column, so a channel is
//
//   clamp((k0 y + k1 u + k2 v + bias) >> 19, 0, 255)
//
// with y, u, v in 64ths of a level. Against float arithmetic a channel may
// differ by one level where the exact value lies within a few hundredths of
// a half. The per-pixel paths and the run below compute the same integers.
#pragma once

#include <cstdint>

namespace platform::raster {

inline constexpr int kYuvSampleBits = 6;
inline constexpr int kYuvMatrixBits = 13;

struct FixedYuvMatrix {
  int16_t k[3][3] = {};
  int32_t bias[3] = {};
};

// False when the matrix does not fit (a first-three-column entry of 4 or
// more in size, a constant beyond 2, or a value that is not a number): the
// programs then compute in floats.
bool makeFixedYuvMatrix(const float (*matrix)[4], FixedYuvMatrix* out);

// A sample sum (RowSampler.h) in 64ths of a level, rounded half up.
inline int32_t sumToYuvSample(int32_t sum) { return (sum + 512) >> 10; }
// A texel read alone.
inline int32_t texelToYuvSample(uint8_t texel) { return int32_t{texel} << kYuvSampleBits; }

// One channel (matrix row 0 R, 1 G, 2 B) of one pixel.
inline uint8_t fixedYuvChannel(const FixedYuvMatrix& m, int row, int32_t y, int32_t u, int32_t v) {
  const int32_t level =
      (m.k[row][0] * y + m.k[row][1] * u + m.k[row][2] * v + m.bias[row]) >> (kYuvSampleBits + kYuvMatrixBits);
  return static_cast<uint8_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
}

// out[i] = sumToYuvSample(sums[i * stride]).
void sumsToYuvSamples(const int32_t* sums, int stride, int count, int16_t* out);
// out[i] = texelToYuvSample(texels[i]).
void texelsToYuvSamples(const uint8_t* texels, int count, int16_t* out);

// out[4n..4n+3] = B, G, R of the pixel (y[n], u[n], v[n]) and 0xFF.
void fixedYuvToBgraRun(const FixedYuvMatrix& m, const int16_t* y, const int16_t* u, const int16_t* v, int count,
                       uint8_t* out);
// The same with luma texels read alone (y[n] = texelToYuvSample(texels[n])).
void fixedYuvToBgraRun(const FixedYuvMatrix& m, const uint8_t* texels, const int16_t* u, const int16_t* v, int count,
                       uint8_t* out);

}  // namespace platform::raster
