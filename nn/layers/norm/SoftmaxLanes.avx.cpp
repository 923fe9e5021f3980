// AVX level file: compiled with -mavx only (SoftmaxLanes.avx2.cpp builds it
// again with the AVX2 flags); plain code over raw data.
#include <immintrin.h>

#include <cfloat>

#include "nn/layers/core/VectorMath.h"
#include "nn/layers/norm/SoftmaxLanes.h"

namespace vorn {
namespace VORN_LEVEL {

namespace {

// The refined reciprocal 2r - r*r*s of divide_row, on each 128-bit half: the
// 4-lane estimate is the one the other paths use.
__m256 refined_reciprocal8(__m256 s) {
  const __m128 low = _mm256_castps256_ps128(s);
  const __m128 high = _mm256_extractf128_ps(s, 1);
  const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_rcp_ps(low)), _mm_rcp_ps(high), 1);
  return _mm256_sub_ps(_mm256_add_ps(r, r), _mm256_mul_ps(_mm256_mul_ps(r, r), s));
}

}  // namespace

void softmax_exp8(float* x, const float* maxima, float* sums, long groups) {
  for (long g = 0; g < groups; ++g, x += 8, maxima += 8, sums += 8) {
    const __m256 e = exp_simd(_mm256_sub_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(maxima)));
    _mm256_storeu_ps(x, e);
    _mm256_storeu_ps(sums, _mm256_add_ps(_mm256_loadu_ps(sums), e));
  }
}

void softmax_strips16(float* x, size_t channel_stride, int channels, long strips, float* tile) {
  for (long s = 0; s < strips; ++s, x += 16) {
    // maxps(x, m) is x > m ? x : m, the rule of max_into.
    __m256 m0 = _mm256_set1_ps(-FLT_MAX);
    __m256 m1 = m0;
    const float* row = x;
    for (int q = 0; q < channels; ++q, row += channel_stride) {
      const __m256 a = _mm256_loadu_ps(row);
      const __m256 b = _mm256_loadu_ps(row + 8);
      _mm256_store_ps(tile + 16 * q, a);
      _mm256_store_ps(tile + 16 * q + 8, b);
      m0 = _mm256_max_ps(a, m0);
      m1 = _mm256_max_ps(b, m1);
    }
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = s0;
    // Two channels a step: four independent exponentials in flight; the
    // sums still take the channels in order.
    int q = 0;
    for (; q + 2 <= channels; q += 2) {
      float* t = tile + 16 * q;
      const __m256 e0 = exp_simd(_mm256_sub_ps(_mm256_load_ps(t), m0));
      const __m256 e1 = exp_simd(_mm256_sub_ps(_mm256_load_ps(t + 8), m1));
      const __m256 e2 = exp_simd(_mm256_sub_ps(_mm256_load_ps(t + 16), m0));
      const __m256 e3 = exp_simd(_mm256_sub_ps(_mm256_load_ps(t + 24), m1));
      _mm256_store_ps(t, e0);
      _mm256_store_ps(t + 8, e1);
      _mm256_store_ps(t + 16, e2);
      _mm256_store_ps(t + 24, e3);
      s0 = _mm256_add_ps(_mm256_add_ps(s0, e0), e2);
      s1 = _mm256_add_ps(_mm256_add_ps(s1, e1), e3);
    }
    for (; q < channels; ++q) {
      const __m256 e0 = exp_simd(_mm256_sub_ps(_mm256_load_ps(tile + 16 * q), m0));
      const __m256 e1 = exp_simd(_mm256_sub_ps(_mm256_load_ps(tile + 16 * q + 8), m1));
      _mm256_store_ps(tile + 16 * q, e0);
      _mm256_store_ps(tile + 16 * q + 8, e1);
      s0 = _mm256_add_ps(s0, e0);
      s1 = _mm256_add_ps(s1, e1);
    }
    const __m256 r0 = refined_reciprocal8(s0);
    const __m256 r1 = refined_reciprocal8(s1);
    float* out = x;
    for (int q = 0; q < channels; ++q, out += channel_stride) {
      _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_load_ps(tile + 16 * q), r0));
      _mm256_storeu_ps(out + 8, _mm256_mul_ps(_mm256_load_ps(tile + 16 * q + 8), r1));
    }
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn
