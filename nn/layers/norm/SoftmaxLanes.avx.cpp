// AVX level file: compiled with -mavx only (SoftmaxLanes.avx2.cpp builds it
// again with the AVX2 flags); plain code over raw data.
#include <immintrin.h>

#include "nn/layers/core/VectorMath.h"
#include "nn/layers/norm/SoftmaxLanes.h"

namespace vorn {
namespace VORN_LEVEL {

void softmax_exp8(float* x, const float* maxima, float* sums, long groups) {
  for (long g = 0; g < groups; ++g, x += 8, maxima += 8, sums += 8) {
    const __m256 e = exp_simd(_mm256_sub_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(maxima)));
    _mm256_storeu_ps(x, e);
    _mm256_storeu_ps(sums, _mm256_add_ps(_mm256_loadu_ps(sums), e));
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn
