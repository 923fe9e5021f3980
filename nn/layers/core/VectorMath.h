// Polynomial exponential and logarithm, and the power, logistic, hyperbolic
// tangent and Mish functions built from them, 4 lanes (SSE2) or 8 lanes (AVX) at a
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
constexpr int kMishUpperBits = bits(0x41A00000);  // 20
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

// The lane operations, by register width: every routine below is written
// once over them. The last argument of lane_set and lane_bits only picks the
// width.
VORN_VECTOR_INLINE __m128 lane_set(float v, __m128) { return _mm_set1_ps(v); }
VORN_VECTOR_INLINE __m128 lane_bits(int pattern, __m128) { return _mm_castsi128_ps(_mm_set1_epi32(pattern)); }
VORN_VECTOR_INLINE __m128 lane_add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
// b where a lane is NaN or the two are equal (the instruction's rule).
VORN_VECTOR_INLINE __m128 lane_min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_and(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_or(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_less(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
VORN_VECTOR_INLINE __m128 lane_not_above(__m128 a, __m128 b) { return _mm_cmple_ps(a, b); }

// floor(f) for |f| < 2^31: truncate, then step down where truncation went up.
VORN_VECTOR_INLINE __m128 lane_floor(__m128 f) {
  const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(f));
  return _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, f), lane_bits(kOneBits, f)));
}

// 2^k for an integral k in -127..128, built in the exponent field (k = -127
// gives 0).
VORN_VECTOR_INLINE __m128 power_of_two(__m128 k) {
  const __m128i biased = _mm_add_epi32(_mm_cvttps_epi32(k), _mm_set1_epi32(kExponentBias));
  return _mm_castsi128_ps(_mm_slli_epi32(biased, 23));
}

// The exponent field of u minus the bias, as a float.
VORN_VECTOR_INLINE __m128 unbiased_exponent(__m128 u) {
  return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(u), 23), _mm_set1_epi32(kExponentBias)));
}

// 2*s - 1, the last step of tanh_simd.
VORN_VECTOR_INLINE __m128 twice_less_one(__m128 s) { return _mm_sub_ps(_mm_add_ps(s, s), lane_bits(kOneBits, s)); }

#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 lane_set(float v, __m256) { return _mm256_set1_ps(v); }
VORN_VECTOR_INLINE __m256 lane_bits(int pattern, __m256) { return _mm256_castsi256_ps(_mm256_set1_epi32(pattern)); }
VORN_VECTOR_INLINE __m256 lane_add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_min(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_max(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_and(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_or(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
VORN_VECTOR_INLINE __m256 lane_less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
VORN_VECTOR_INLINE __m256 lane_not_above(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }

VORN_VECTOR_INLINE __m256 lane_floor(__m256 f) { return _mm256_floor_ps(f); }

// The integer steps: 256-bit ones need AVX2; AVX does them on the halves.
VORN_VECTOR_INLINE __m256 power_of_two(__m256 k) {
  const __m256i whole = _mm256_cvttps_epi32(k);
#if defined(__AVX2__)
  return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(whole, _mm256_set1_epi32(kExponentBias)), 23));
#else
  const __m128i bias = _mm_set1_epi32(kExponentBias);
  const __m128i low = _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(whole), bias), 23);
  const __m128i high = _mm_slli_epi32(_mm_add_epi32(_mm256_extractf128_si256(whole, 1), bias), 23);
  return _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
#endif
}

VORN_VECTOR_INLINE __m256 unbiased_exponent(__m256 u) {
  const __m256i bits = _mm256_castps_si256(u);
#if defined(__AVX2__)
  return _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(kExponentBias)));
#else
  const __m128i bias = _mm_set1_epi32(kExponentBias);
  const __m128i low = _mm_sub_epi32(_mm_srli_epi32(_mm256_castsi256_si128(bits), 23), bias);
  const __m128i high = _mm_sub_epi32(_mm_srli_epi32(_mm256_extractf128_si256(bits, 1), 23), bias);
  return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
#endif
}

VORN_VECTOR_INLINE __m256 twice_less_one(__m256 s) {
#if defined(__FMA__)
  // 2*s is exact, so the fused form rounds the same difference once.
  return _mm256_fmsub_ps(lane_bits(kTwoBits, s), s, lane_bits(kOneBits, s));
#else
  return _mm256_sub_ps(_mm256_add_ps(s, s), lane_bits(kOneBits, s));
#endif
}
#endif  // __AVX__

// The routines, for __m128 and (with AVX) __m256.

template <class V>
VORN_VECTOR_INLINE V exp_simd(V v) {
  V t = lane_min(v, lane_bits(kExpUpperBits, v));
  t = lane_max(t, lane_bits(kExpLowerBits, v));
  V f = lane_mul(t, lane_bits(kLog2eBits, v));
  f = lane_add(f, lane_bits(kHalfBits, v));
  const V k = lane_floor(f);
  V r = lane_sub(t, lane_mul(k, lane_bits(kLn2HighBits, v)));
  r = lane_sub(r, lane_mul(k, lane_bits(kLn2LowBits, v)));
  const V z = lane_mul(r, r);
  V p = lane_add(lane_mul(lane_bits(kExpPolynomialBits[0], v), r), lane_bits(kExpPolynomialBits[1], v));
  for (int i = 2; i < 6; ++i) p = lane_add(lane_mul(p, r), lane_bits(kExpPolynomialBits[i], v));
  const V y = lane_add(lane_add(lane_mul(p, z), r), lane_bits(kOneBits, v));
  return lane_mul(y, power_of_two(k));
}

template <class V>
VORN_VECTOR_INLINE V log_simd(V v) {
  const V one = lane_bits(kOneBits, v);
  const V bad = lane_not_above(v, lane_set(0.f, v));
  const V u = lane_max(v, lane_bits(kSmallestNormalBits, v));
  V e = lane_add(unbiased_exponent(u), one);
  V m = lane_or(lane_and(u, lane_bits(kMantissaMaskBits, v)), lane_bits(kHalfBits, v));
  const V small = lane_less(m, lane_bits(kSqrtHalfBits, v));
  const V a = lane_and(small, m);
  m = lane_sub(m, one);
  e = lane_sub(e, lane_and(small, one));
  m = lane_add(a, m);
  const V z = lane_mul(m, m);
  V y = lane_add(lane_mul(lane_bits(kLogPolynomialBits[0], v), m), lane_bits(kLogPolynomialBits[1], v));
  for (int i = 2; i < 9; ++i) y = lane_add(lane_mul(y, m), lane_bits(kLogPolynomialBits[i], v));
  y = lane_mul(y, m);
  y = lane_mul(y, z);
  y = lane_add(y, lane_mul(e, lane_bits(kLn2LowBits, v)));
  y = lane_sub(y, lane_mul(z, lane_bits(kHalfBits, v)));
  V r = lane_add(y, m);
  r = lane_add(r, lane_mul(e, lane_bits(kLn2HighBits, v)));
  return lane_or(r, bad);
}

// 1 / (exp_simd(0 - x) + 1), a true division; both zeros give 0.5.
template <class V>
VORN_VECTOR_INLINE V sigmoid_simd(V x) {
  const V e = exp_simd(lane_sub(lane_set(0.f, x), x));
  return lane_div(lane_bits(kOneBits, x), lane_add(e, lane_bits(kOneBits, x)));
}

template <class V>
VORN_VECTOR_INLINE V tanh_simd(V x) {
  return twice_less_one(sigmoid_simd(lane_add(x, x)));
}

// x to the power y as exp_simd(log_simd(x) * y), lane by lane. A base that
// is not positive has a NaN logarithm, which the exponential's clamp turns
// into its largest value (2.4061436e38), as for a NaN exponent; the result
// is never infinite, negative or NaN.
template <class V>
VORN_VECTOR_INLINE V packed_pow(V x, V y) {
  return exp_simd(lane_mul(log_simd(x), y));
}

template <class V>
VORN_VECTOR_INLINE V mish_simd(V x) {
  // tanh(ln q) = (q^2 - 1) / (q^2 + 1) with q = 1 + e^x, and q^2 - 1 is
  // n = e^x (e^x + 2): one exponential and one division in place of an
  // exponential, a logarithm and a tanh. Above 20, n / (n + 2) rounds to 1,
  // and the bound keeps e^2x finite; a NaN x takes the bound and the
  // product still gives NaN.
  const V two = lane_bits(kTwoBits, x);
  const V e = exp_simd(lane_min(x, lane_bits(kMishUpperBits, x)));
  const V n = lane_mul(e, lane_add(e, two));
  return lane_mul(x, lane_div(n, lane_add(n, two)));
}

}  // namespace
}  // namespace VORN_LEVEL
}  // namespace vorn
