// AVX level file: compiled with -mavx only (LRNKernels.avx2.cpp builds it
// again with the AVX2 flags); plain code over raw data.
#include <immintrin.h>

#include "nn/layers/core/VectorMath.h"
#include "nn/layers/norm/LRNKernels.h"

namespace vorn {
namespace VORN_LEVEL {

void lrn_scale8(float* x, const float* sums, long groups, float alpha_prime, float offset, float negative_beta) {
  const __m256 a = _mm256_set1_ps(alpha_prime);
  const __m256 o = _mm256_set1_ps(offset);
  const __m256 nb = _mm256_set1_ps(negative_beta);
  for (long g = 0; g < groups; ++g, x += 8, sums += 8) {
    const __m256 base = _mm256_add_ps(_mm256_mul_ps(a, _mm256_loadu_ps(sums)), o);
    const __m256 factor = exp_simd(_mm256_mul_ps(log_simd(base), nb));
    _mm256_storeu_ps(x, _mm256_mul_ps(factor, _mm256_loadu_ps(x)));
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn
