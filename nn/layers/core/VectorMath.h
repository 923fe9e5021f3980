// Polynomial exponential and logarithm, and the logistic, hyperbolic tangent
// and Mish functions built from them, 4 lanes (SSE2) or 8 lanes (AVX) at a
// time. Every step and constant is fixed, so that a vector loop gives the
// same bits on every processor and every level, and numpy can replay it
// (tools/vorn_run/tests/vector_replay.py). Lanes that a loop leaves over go to
// the C library instead, so an element's bits depend on its path.
//
// Each arithmetic step is rounded on its own: no fused multiply-add, except
// the last step of the 8-lane tanh_simd in an AVX2 build, where 2*s is exact
// and fusing changes no bit. min and max take the bound as their second
// operand, which the instructions return for a NaN lane.
//
// The SSE2, AVX and AVX2 builds include this header alike. Its functions have
// internal linkage and live in a namespace of the including file's level
// (vorn::level_sse2, level_avx, level_avx2; VORN_LEVEL names it), so a copy
// compiled with AVX flags never serves a caller of another level. The 8-lane
// forms exist where AVX does; without AVX2 their integer steps run on the two
// 128-bit halves.
#pragma once

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(__AVX2__)
#define VORN_LEVEL level_avx2
#elif defined(__AVX__)
#define VORN_LEVEL level_avx
#else
#define VORN_LEVEL level_sse2
#endif

#define VORN_VECTOR_INLINE inline __attribute__((always_inline))

namespace vorn {
namespace VORN_LEVEL {
namespace {

// The constants' bit patterns.
constexpr int bits(unsigned int pattern) { return static_cast<int>(pattern); }
constexpr int kExpUpperBits = bits(0x42B0C0A5);  // 88.3762589
constexpr int kExpLowerBits = bits(0xC2B0C0A5);  // -88.3762589
constexpr int kLog2eBits = bits(0x3FB8AA3B);
constexpr int kHalfBits = bits(0x3F000000);
constexpr int kOneBits = bits(0x3F800000);
constexpr int kTwoBits = bits(0x40000000);
constexpr int kLn2HighBits = bits(0x3F318000);  // 0.693359375
constexpr int kLn2LowBits = bits(0xB95E8083);   // ln 2 minus the high part
constexpr int kExpPolynomialBits[6] = {bits(0x39506967), bits(0x3AB743CE), bits(0x3C088908),
                                       bits(0x3D2AA9C1), bits(0x3E2AAAAA), bits(0x3F000000)};
constexpr int kSmallestNormalBits = bits(0x00800000);
constexpr int kMantissaMaskBits = bits(0x807FFFFF);
constexpr int kSqrtHalfBits = bits(0x3F3504F3);
constexpr int kLogPolynomialBits[9] = {bits(0x3D9021BB), bits(0xBDEBD1B8), bits(0x3DEF251A),
                                       bits(0xBDFE5D4F), bits(0x3E11E9BF), bits(0xBE2AAE50),
                                       bits(0x3E4CCEAC), bits(0xBE7FFFFC), bits(0x3EAAAAAA)};
constexpr int kExponentBias = 127;

// 4 lanes.

VORN_VECTOR_INLINE __m128 splat4(int bits) { return _mm_castsi128_ps(_mm_set1_epi32(bits)); }

VORN_VECTOR_INLINE __m128 exp_simd(__m128 v) {
  __m128 t = _mm_min_ps(v, splat4(kExpUpperBits));
  t = _mm_max_ps(t, splat4(kExpLowerBits));
  __m128 f = _mm_mul_ps(t, splat4(kLog2eBits));
  f = _mm_add_ps(f, splat4(kHalfBits));
  // floor(f): truncate, then step down where truncation went up.
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
  const __m128 above = _mm_and_ps(_mm_cmpgt_ps(truncated, f), splat4(kOneBits));
  const __m128 k = _mm_sub_ps(truncated, above);
  __m128 r = _mm_sub_ps(t, _mm_mul_ps(k, splat4(kLn2HighBits)));
  r = _mm_sub_ps(r, _mm_mul_ps(k, splat4(kLn2LowBits)));
  const __m128 z = _mm_mul_ps(r, r);
  __m128 p = _mm_add_ps(_mm_mul_ps(splat4(kExpPolynomialBits[0]), r), splat4(kExpPolynomialBits[1]));
  for (int i = 2; i < 6; ++i) p = _mm_add_ps(_mm_mul_ps(p, r), splat4(kExpPolynomialBits[i]));
  const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p, z), r), splat4(kOneBits));
  // 2^k built in the exponent field; k = -127 gives 0.
  const __m128i biased = _mm_add_epi32(_mm_cvttps_epi32(k), _mm_set1_epi32(kExponentBias));
  return _mm_mul_ps(y, _mm_castsi128_ps(_mm_slli_epi32(biased, 23)));
}

VORN_VECTOR_INLINE __m128 log_simd(__m128 v) {
  const __m128 bad = _mm_cmple_ps(v, _mm_setzero_ps());
  const __m128 u = _mm_max_ps(v, splat4(kSmallestNormalBits));
  const __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(u), 23), _mm_set1_epi32(kExponentBias));
  __m128 e = _mm_add_ps(_mm_cvtepi32_ps(exponent), splat4(kOneBits));
  __m128 m = _mm_or_ps(_mm_and_ps(u, splat4(kMantissaMaskBits)), splat4(kHalfBits));
  const __m128 small = _mm_cmplt_ps(m, splat4(kSqrtHalfBits));
  const __m128 a = _mm_and_ps(small, m);
  m = _mm_sub_ps(m, splat4(kOneBits));
  e = _mm_sub_ps(e, _mm_and_ps(small, splat4(kOneBits)));
  m = _mm_add_ps(a, m);
  const __m128 z = _mm_mul_ps(m, m);
  __m128 y = _mm_add_ps(_mm_mul_ps(splat4(kLogPolynomialBits[0]), m), splat4(kLogPolynomialBits[1]));
  for (int i = 2; i < 9; ++i) y = _mm_add_ps(_mm_mul_ps(y, m), splat4(kLogPolynomialBits[i]));
  y = _mm_mul_ps(y, m);
  y = _mm_mul_ps(y, z);
  y = _mm_add_ps(y, _mm_mul_ps(e, splat4(kLn2LowBits)));
  y = _mm_sub_ps(y, _mm_mul_ps(z, splat4(kHalfBits)));
  __m128 r = _mm_add_ps(y, m);
  r = _mm_add_ps(r, _mm_mul_ps(e, splat4(kLn2HighBits)));
  return _mm_or_ps(r, bad);
}

VORN_VECTOR_INLINE __m128 sigmoid_simd(__m128 x) {
  const __m128 e = exp_simd(_mm_sub_ps(_mm_setzero_ps(), x));
  return _mm_div_ps(splat4(kOneBits), _mm_add_ps(e, splat4(kOneBits)));
}

VORN_VECTOR_INLINE __m128 tanh_simd(__m128 x) {
  const __m128 s = sigmoid_simd(_mm_add_ps(x, x));
  return _mm_sub_ps(_mm_add_ps(s, s), splat4(kOneBits));
}

VORN_VECTOR_INLINE __m128 mish_simd(__m128 x) {
  const __m128 q = _mm_add_ps(exp_simd(x), splat4(kOneBits));
  return _mm_mul_ps(tanh_simd(log_simd(q)), x);
}

#if defined(__AVX__)

// 8 lanes.

VORN_VECTOR_INLINE __m256 splat8(int bits) { return _mm256_castsi256_ps(_mm256_set1_epi32(bits)); }

// (k + 127) << 23 and (bits >> 23) - 127 per lane: 256-bit integer steps
// need AVX2; AVX does them on the two halves.
VORN_VECTOR_INLINE __m256 power_of_two(__m256i k) {
#if defined(__AVX2__)
  return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(kExponentBias)), 23));
#else
  const __m128i bias = _mm_set1_epi32(kExponentBias);
  const __m128i low = _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(k), bias), 23);
  const __m128i high = _mm_slli_epi32(_mm_add_epi32(_mm256_extractf128_si256(k, 1), bias), 23);
  return _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
#endif
}

VORN_VECTOR_INLINE __m256i unbiased_exponent(__m256 u) {
#if defined(__AVX2__)
  return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(u), 23), _mm256_set1_epi32(kExponentBias));
#else
  const __m128i bias = _mm_set1_epi32(kExponentBias);
  const __m256i bits = _mm256_castps_si256(u);
  const __m128i low = _mm_sub_epi32(_mm_srli_epi32(_mm256_castsi256_si128(bits), 23), bias);
  const __m128i high = _mm_sub_epi32(_mm_srli_epi32(_mm256_extractf128_si256(bits, 1), 23), bias);
  return _mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1);
#endif
}

VORN_VECTOR_INLINE __m256 exp_simd(__m256 v) {
  __m256 t = _mm256_min_ps(v, splat8(kExpUpperBits));
  t = _mm256_max_ps(t, splat8(kExpLowerBits));
  __m256 f = _mm256_mul_ps(t, splat8(kLog2eBits));
  f = _mm256_add_ps(f, splat8(kHalfBits));
  const __m256 k = _mm256_floor_ps(f);
  __m256 r = _mm256_sub_ps(t, _mm256_mul_ps(k, splat8(kLn2HighBits)));
  r = _mm256_sub_ps(r, _mm256_mul_ps(k, splat8(kLn2LowBits)));
  const __m256 z = _mm256_mul_ps(r, r);
  __m256 p = _mm256_add_ps(_mm256_mul_ps(splat8(kExpPolynomialBits[0]), r), splat8(kExpPolynomialBits[1]));
  for (int i = 2; i < 6; ++i) p = _mm256_add_ps(_mm256_mul_ps(p, r), splat8(kExpPolynomialBits[i]));
  const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p, z), r), splat8(kOneBits));
  return _mm256_mul_ps(y, power_of_two(_mm256_cvttps_epi32(k)));
}

VORN_VECTOR_INLINE __m256 log_simd(__m256 v) {
  const __m256 bad = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LE_OQ);
  const __m256 u = _mm256_max_ps(v, splat8(kSmallestNormalBits));
  __m256 e = _mm256_add_ps(_mm256_cvtepi32_ps(unbiased_exponent(u)), splat8(kOneBits));
  __m256 m = _mm256_or_ps(_mm256_and_ps(u, splat8(kMantissaMaskBits)), splat8(kHalfBits));
  const __m256 small = _mm256_cmp_ps(m, splat8(kSqrtHalfBits), _CMP_LT_OQ);
  const __m256 a = _mm256_and_ps(small, m);
  m = _mm256_sub_ps(m, splat8(kOneBits));
  e = _mm256_sub_ps(e, _mm256_and_ps(small, splat8(kOneBits)));
  m = _mm256_add_ps(a, m);
  const __m256 z = _mm256_mul_ps(m, m);
  __m256 y = _mm256_add_ps(_mm256_mul_ps(splat8(kLogPolynomialBits[0]), m), splat8(kLogPolynomialBits[1]));
  for (int i = 2; i < 9; ++i) y = _mm256_add_ps(_mm256_mul_ps(y, m), splat8(kLogPolynomialBits[i]));
  y = _mm256_mul_ps(y, m);
  y = _mm256_mul_ps(y, z);
  y = _mm256_add_ps(y, _mm256_mul_ps(e, splat8(kLn2LowBits)));
  y = _mm256_sub_ps(y, _mm256_mul_ps(z, splat8(kHalfBits)));
  __m256 r = _mm256_add_ps(y, m);
  r = _mm256_add_ps(r, _mm256_mul_ps(e, splat8(kLn2HighBits)));
  return _mm256_or_ps(r, bad);
}

VORN_VECTOR_INLINE __m256 sigmoid_simd(__m256 x) {
  const __m256 e = exp_simd(_mm256_sub_ps(_mm256_setzero_ps(), x));
  return _mm256_div_ps(splat8(kOneBits), _mm256_add_ps(e, splat8(kOneBits)));
}

VORN_VECTOR_INLINE __m256 tanh_simd(__m256 x) {
  const __m256 s = sigmoid_simd(_mm256_add_ps(x, x));
#if defined(__FMA__)
  // 2*s is exact, so the fused form rounds the same difference once.
  return _mm256_fmsub_ps(splat8(kTwoBits), s, splat8(kOneBits));
#else
  return _mm256_sub_ps(_mm256_add_ps(s, s), splat8(kOneBits));
#endif
}

VORN_VECTOR_INLINE __m256 mish_simd(__m256 x) {
  const __m256 q = _mm256_add_ps(exp_simd(x), splat8(kOneBits));
  return _mm256_mul_ps(tanh_simd(log_simd(q)), x);
}

#endif  // __AVX__

}  // namespace
}  // namespace VORN_LEVEL
}  // namespace vorn
