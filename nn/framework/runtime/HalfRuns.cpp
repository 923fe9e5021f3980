// SSE2 is part of every x86-64 processor, so this file needs no flags of its
// own and no run-time choice.
#include "nn/framework/runtime/HalfRuns.h"

#include <emmintrin.h>

#include "nn/framework/runtime/HalfFloat.h"

namespace drav {

namespace {

// Four halves (in the low 16 bits of each lane) to float bits, lane by lane
// the same steps as Float16ToFloat32Bits.
__m128i widenLanes(__m128i h) {
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  const __m128i magnitude = _mm_and_si128(h, _mm_set1_epi32(0x7FFF));
  __m128i bits = _mm_add_epi32(_mm_slli_epi32(magnitude, 13), _mm_set1_epi32(0x38000000));
  const __m128i infOrNan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF));
  bits = _mm_add_epi32(bits, _mm_and_si128(infOrNan, _mm_set1_epi32(0x38000000)));
  const __m128i subnormal = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(magnitude), _mm_set1_ps(0x1p-24f)));
  const __m128i isSubnormal = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x400));
  bits = _mm_or_si128(_mm_and_si128(isSubnormal, subnormal), _mm_andnot_si128(isSubnormal, bits));
  return _mm_or_si128(bits, sign);
}

}  // namespace

void WidenHalfRun(float* dst, const uint16_t* src, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), widenLanes(_mm_unpacklo_epi16(halves, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), widenLanes(_mm_unpackhi_epi16(halves, zero)));
  }
  for (; i < count; ++i) dst[i] = Float16ToFloat32(src[i]);
}

}  // namespace drav
