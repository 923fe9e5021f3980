/*
 * Tints pixels by widening bytes to 16-bit lanes, multiplying colour by coverage there and packing
 * back. Groups of eight go through the SSE2 path; the rest is left to TintCoverage.
 */
#include <emmintrin.h>

#include "ui/toolkit/render/TextTint.h"

namespace UiLib {

void TintCoverageSse2(uint8_t* bgra, size_t pixels, uint32_t argb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  const __m128i colourBytes = _mm_set1_epi32(static_cast<int>(argb & 0x00FFFFFF));
  const __m128i colour16 = _mm_unpacklo_epi8(colourBytes, zero);
  const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
  auto four = [&](__m128i px) {
    const __m128i coverage = _mm_and_si128(px, lowByte);
    const __m128i spread = _mm_or_si128(_mm_or_si128(coverage, _mm_slli_epi32(coverage, 8)),
                                        _mm_or_si128(_mm_slli_epi32(coverage, 16), _mm_slli_epi32(coverage, 24)));
    // Dividing by 256 is a shift by 8: coverage 255 times colour 200 is 51000, giving 199. The
    // largest product, 65025, fits in 16 unsigned bits, so the low half of the multiply loses
    // nothing.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(spread, zero), colour16), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(spread, zero), colour16), 8);
    return _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), rgbMask), _mm_slli_epi32(coverage, 24));
  };
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    auto* p = reinterpret_cast<__m128i*>(bgra + i * 4);
    _mm_storeu_si128(p, four(_mm_loadu_si128(p)));
    _mm_storeu_si128(p + 1, four(_mm_loadu_si128(p + 1)));
  }
  TintCoverage(bgra + i * 4, pixels - i, argb);
}

}  // namespace UiLib
