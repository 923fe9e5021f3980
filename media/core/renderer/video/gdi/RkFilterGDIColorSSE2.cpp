/*
 * Computes the colour filter four pixels at a time, holding each colour byte in its own 32-bit
 * lane. Each output channel is worked out from all three input channels, then the results are
 * clamped and woven back into pixels. Steps and rounding follow the scalar form, which also
 * finishes the row, so a change to one needs the same change in the other.
 */
#include <emmintrin.h>

#include "media/core/renderer/video/gdi/RkFilterGDIColorKernel.h"

namespace {

// Low 32 bits of a lane-wise 32 x 32 product (SSE2 has only 32 x 32 -> 64 on
// the even lanes).
inline __m128i mullo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  // Gathers the low halves and interleaves them back into lane order 0, 1, 2, 3. These low 32 bits
  // are the same for signed and unsigned factors, so negative coefficients work.
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i filterGDIColorSSE2Channel(__m128i p0, __m128i p1, __m128i p2, int k, const RkGdiColorCoefficients& q) {
  // Unsigned arithmetic, because signed overflow would be undefined.
  const int32_t constant = static_cast<int32_t>(uint32_t(q.brightness) + 255u * uint32_t(q.c[12 + k]));
  __m128i s = _mm_add_epi32(mullo32(p0, _mm_set1_epi32(q.c[k])), mullo32(p1, _mm_set1_epi32(q.c[4 + k])));
  s = _mm_add_epi32(s, mullo32(p2, _mm_set1_epi32(q.c[8 + k])));
  s = _mm_add_epi32(s, _mm_set1_epi32(constant));
  const __m128i d = _mm_sub_epi32(_mm_srai_epi32(s, 7), _mm_set1_epi32(127));
  const __m128i e = mullo32(d, _mm_set1_epi32(q.contrast));
  return _mm_add_epi32(_mm_srai_epi32(e, 7), _mm_set1_epi32(127));
}

}  // namespace

void rkGdiColorRowSSE2(const uint8_t* in, uint8_t* out, int pixels, const RkGdiColorCoefficients& k) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
    const __m128i p0 = _mm_and_si128(px, byteMask);
    const __m128i p1 = _mm_and_si128(_mm_srli_epi32(px, 8), byteMask);
    const __m128i p2 = _mm_and_si128(_mm_srli_epi32(px, 16), byteMask);
    const __m128i o0 = filterGDIColorSSE2Channel(p0, p1, p2, 0, k);
    const __m128i o1 = filterGDIColorSSE2Channel(p0, p1, p2, 1, k);
    const __m128i o2 = filterGDIColorSSE2Channel(p0, p1, p2, 2, k);
    // Saturating packs clamp to 0..255: bytes o0[0..3] o1[0..3] o2[0..3] 0 0 0 0.
    const __m128i v = _mm_packus_epi16(_mm_packs_epi32(o0, o1), _mm_packs_epi32(o2, zero));
    // Weaves the three channels into o0, o1, o2, 0 for each pixel.
    const __m128i bg = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 4));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_srli_si128(v, 8), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_unpacklo_epi16(bg, r0));
  }
  // For 10 pixels the loop stops at 8 and two are left.
  if (i < pixels) rkGdiColorRowScalar(in + i * 4, out + i * 4, pixels - i, k);
}
