// The 8-lane activation of Conv1dActivation.h, written once and compiled by
// the AVX and AVX2 level files; the plain SSE2 build of this file holds
// nothing (that form has no 8-lane output).
#include "nn/layers/conv/Conv1dActivation.h"

#if defined(__AVX__)

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

namespace {

VORN_VECTOR_INLINE __m256 conv1d_hard_swish8(__m256 x, __m256 alpha, __m256 beta) {
#if defined(__FMA__)
  const __m256 ramp = _mm256_fmadd_ps(x, alpha, beta);
#else
  const __m256 ramp = _mm256_add_ps(_mm256_mul_ps(x, alpha), beta);
#endif
  return _mm256_mul_ps(x, _mm256_min_ps(_mm256_max_ps(ramp, _mm256_setzero_ps()), _mm256_set1_ps(1.f)));
}

}  // namespace

void conv1d_activate8(float* values, int count, int kind, float a0, float a1) {
  if (kind < 1 || kind > 6) return;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 v0 = _mm256_set1_ps(a0);
  const __m256 v1 = _mm256_set1_ps(a1);
  for (int e = 0; e < count; ++e, values += 8) {
    const __m256 x = _mm256_loadu_ps(values);
    __m256 y = x;
    switch (kind) {
      case 1: y = _mm256_max_ps(x, zero); break;
      case 2: y = _mm256_add_ps(_mm256_max_ps(x, zero), _mm256_mul_ps(v0, _mm256_min_ps(x, zero))); break;
      case 3: y = _mm256_min_ps(_mm256_max_ps(x, v0), v1); break;
      case 4: y = sigmoid_simd(x); break;
      case 5: y = mish_simd(x); break;
      default: y = conv1d_hard_swish8(x, v0, v1); break;
    }
    _mm256_storeu_ps(values, y);
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn

#endif  // __AVX__
