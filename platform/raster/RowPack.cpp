#include "platform/raster/RowPack.h"

#include "platform/raster/Taps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {
namespace {

#if defined(__SSE2__)
// toUnorm8 on four lanes: max with 0 first (maxps gives its second operand
// for NaN, so NaN reads as 0), then min with 1, scale, add a half, truncate.
inline __m128i unorm8Lanes(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

inline void storeBgra(__m128 r, __m128 g, __m128 b, __m128i alpha, uint8_t* out) {
  const __m128i pixels = _mm_or_si128(_mm_or_si128(unorm8Lanes(b), _mm_slli_epi32(unorm8Lanes(g), 8)),
                                      _mm_or_si128(_mm_slli_epi32(unorm8Lanes(r), 16), alpha));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
}
#endif

inline void storeBgraPixel(float r, float g, float b, uint8_t a, uint8_t* out) {
  out[0] = toUnorm8(b);
  out[1] = toUnorm8(g);
  out[2] = toUnorm8(r);
  out[3] = a;
}

}  // namespace

void packBgraRun(const float* r, const float* g, const float* b, const float* a, int count, uint8_t* out) {
  int n = 0;
#if defined(__SSE2__)
  for (; n + 4 <= count; n += 4) {
    const __m128i alpha =
        a ? _mm_slli_epi32(unorm8Lanes(_mm_loadu_ps(a + n)), 24) : _mm_set1_epi32(static_cast<int>(0xFF000000u));
    storeBgra(_mm_loadu_ps(r + n), _mm_loadu_ps(g + n), _mm_loadu_ps(b + n), alpha, out + static_cast<size_t>(n) * 4);
  }
#endif
  for (; n < count; ++n) storeBgraPixel(r[n], g[n], b[n], a ? toUnorm8(a[n]) : 0xFF, out + static_cast<size_t>(n) * 4);
}

void copyOpaqueRun(const uint8_t* in, int count, uint8_t* out) {
  int n = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; n + 4 <= count; n += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(n) * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4), _mm_or_si128(pixels, alpha));
  }
#endif
  for (; n < count; ++n) {
    const size_t at = static_cast<size_t>(n) * 4;
    out[at] = in[at];
    out[at + 1] = in[at + 1];
    out[at + 2] = in[at + 2];
    out[at + 3] = 0xFF;
  }
}

void yuvToBgraRun(const float (*m)[4], const float* y, const float* u, const float* v, int count, uint8_t* out) {
  int n = 0;
#if defined(__SSE2__)
  __m128 k[3][4];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) k[row][col] = _mm_set1_ps(m[row][col]);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; n + 4 <= count; n += 4) {
    const __m128 Y = _mm_loadu_ps(y + n), U = _mm_loadu_ps(u + n), V = _mm_loadu_ps(v + n);
    __m128 rgb[3];
    for (int row = 0; row < 3; ++row)
      rgb[row] = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(k[row][0], Y), _mm_mul_ps(k[row][1], U)), _mm_mul_ps(k[row][2], V)),
          k[row][3]);
    storeBgra(rgb[0], rgb[1], rgb[2], alpha, out + static_cast<size_t>(n) * 4);
  }
#endif
  for (; n < count; ++n) {
    float rgb[3];
    for (int row = 0; row < 3; ++row) rgb[row] = m[row][0] * y[n] + m[row][1] * u[n] + m[row][2] * v[n] + m[row][3];
    storeBgraPixel(rgb[0], rgb[1], rgb[2], 0xFF, out + static_cast<size_t>(n) * 4);
  }
}

}  // namespace platform::raster
