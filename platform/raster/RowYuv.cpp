#include "platform/raster/RowYuv.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {

bool makeFixedYuvMatrix(const float (*matrix)[4], FixedYuvMatrix* out) {
  FixedYuvMatrix m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double k = std::ldexp(static_cast<double>(matrix[row][col]), kYuvMatrixBits);
      if (!(std::fabs(k) < 32767.0)) return false;
      m.k[row][col] = static_cast<int16_t>(std::lround(k));
    }
    const double constant = static_cast<double>(matrix[row][3]);
    if (!(std::fabs(constant) <= 2.0)) return false;
    // The constant in levels, plus the half that rounds the written level.
    m.bias[row] = static_cast<int32_t>(std::lround(std::ldexp(constant * 255.0 + 0.5, kYuvSampleBits + kYuvMatrixBits)));
  }
  *out = m;
  return true;
}

void sumsToYuvSamples(const int32_t* sums, int stride, int count, int16_t* out) {
  int i = 0;
#if defined(__SSE2__)
  if (stride == 1) {
    const __m128i half = _mm_set1_epi32(512);
    for (; i + 8 <= count; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), 10),
                                       _mm_srai_epi32(_mm_add_epi32(b, half), 10)));
    }
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<int16_t>(sumToYuvSample(sums[static_cast<ptrdiff_t>(i) * stride]));
}

void texelsToYuvSamples(const uint8_t* texels, int count, int16_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), kYuvSampleBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                     _mm_slli_epi16(_mm_unpackhi_epi8(bytes, zero), kYuvSampleBits));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<int16_t>(texelToYuvSample(texels[i]));
}

void fixedYuvToBgraRun(const FixedYuvMatrix& m, const int16_t* y, const int16_t* u, const int16_t* v, int count,
                       uint8_t* out) {
  int n = 0;
#if defined(__SSE2__)
  // Each 32-bit lane multiplies a (y, u) pair and a (v, 0) pair by their
  // coefficients and adds them: the scalar form's sum, which never leaves
  // 32 bits for samples of 0..16320 and a matrix that fits. The shifted
  // levels stay within 16 bits, so the saturating packs clamp to 0..255.
  __m128i yu[3], v0[3], bias[3];
  for (int row = 0; row < 3; ++row) {
    yu[row] = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(m.k[row][1])) << 16 |
                                              static_cast<uint16_t>(m.k[row][0])));
    v0[row] = _mm_set1_epi32(static_cast<uint16_t>(m.k[row][2]));
    bias[row] = _mm_set1_epi32(m.bias[row]);
  }
  const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; n + 8 <= count; n += 8) {
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + n));
    const __m128i U = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + n));
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + n));
    const __m128i yuLo = _mm_unpacklo_epi16(Y, U), yuHi = _mm_unpackhi_epi16(Y, U);
    const __m128i vLo = _mm_unpacklo_epi16(V, zero), vHi = _mm_unpackhi_epi16(V, zero);
    __m128i level[3];
    for (int row = 0; row < 3; ++row) {
      const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yuLo, yu[row]), _mm_madd_epi16(vLo, v0[row])),
                                       bias[row]);
      const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yuHi, yu[row]), _mm_madd_epi16(vHi, v0[row])),
                                       bias[row]);
      level[row] = _mm_packs_epi32(_mm_srai_epi32(lo, kYuvSampleBits + kYuvMatrixBits),
                                   _mm_srai_epi32(hi, kYuvSampleBits + kYuvMatrixBits));
    }
    // Bytes B, G, R of the eight pixels, then interleaved with 0xFF.
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(level[2], level[2]), _mm_packus_epi16(level[1], level[1]));
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(level[0], level[0]), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4 + 16), _mm_unpackhi_epi16(bg, ra));
  }
#endif
  for (; n < count; ++n) {
    uint8_t* p = out + static_cast<size_t>(n) * 4;
    p[0] = fixedYuvChannel(m, 2, y[n], u[n], v[n]);
    p[1] = fixedYuvChannel(m, 1, y[n], u[n], v[n]);
    p[2] = fixedYuvChannel(m, 0, y[n], u[n], v[n]);
    p[3] = 0xFF;
  }
}

}  // namespace platform::raster
