#include "platform/raster/RowPack.h"

#include <cstddef>

#include "platform/raster/RowSampler.h"
#include "platform/raster/Taps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {
namespace {

// A sum rounds to the nearest level, halves up: (sum + 32768) >> 16. The
// float form agrees with that everywhere but a hair from a half, where its
// own rounding may tip the other way; sums whose fraction lies within 16 of
// 32768 take the float form itself, so the result is the per-pixel path's.
inline bool nearHalf(int32_t sum) { return ((sum + 16) & 0xFFE0) == 0x8000; }

inline uint8_t unorm8OfSum(int32_t sum) {
  if (nearHalf(sum)) return toUnorm8(blended8ToFloat(static_cast<uint32_t>(sum)));
  return static_cast<uint8_t>((sum + 0x8000) >> 16);
}

}  // namespace

void sumsToUnorm8(const int32_t* sums, int count, uint8_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(0x8000), nudge = _mm_set1_epi32(16), fraction = _mm_set1_epi32(0xFFE0);
  for (; i + 16 <= count; i += 16) {
    __m128i level[4], near = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4 * k));
      level[k] = _mm_srai_epi32(_mm_add_epi32(s, half), 16);
      near = _mm_or_si128(near, _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(s, nudge), fraction), half));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(level[0], level[1]), _mm_packs_epi32(level[2], level[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    if (_mm_movemask_epi8(near))
      for (int k = i; k < i + 16; ++k) out[k] = unorm8OfSum(sums[k]);
  }
#endif
  for (; i < count; ++i) out[i] = unorm8OfSum(sums[i]);
}

void bgraSumsToBgra(const int32_t* sums, int count, bool keepAlpha, uint8_t* out) {
  sumsToUnorm8(sums, count * 4, out);
  if (!keepAlpha)
    for (int n = 0; n < count; ++n) out[static_cast<size_t>(n) * 4 + 3] = 0xFF;
}

void greySumsToBgra(const int32_t* sums, int count, uint8_t* out) {
  uint8_t grey[kRowRun];
  for (int n = 0; n < count; n += kRowRun) {
    const int run = count - n < kRowRun ? count - n : kRowRun;
    sumsToUnorm8(sums + n, run, grey);
    for (int k = 0; k < run; ++k) {
      uint8_t* p = out + static_cast<size_t>(n + k) * 4;
      p[0] = p[1] = p[2] = grey[k];
      p[3] = 0xFF;
    }
  }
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

}  // namespace platform::raster
