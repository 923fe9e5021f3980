// AVX level file: compiled with -mavx only; plain code over raw data.
#include <immintrin.h>

#include "nn/layers/perchannel/AffineKernels.h"

namespace vorn {
namespace level_avx {

void affine8(float* x, long groups, const float* m, const float* a, int ops) {
  const __m256 mv = _mm256_loadu_ps(m);
  const __m256 av = _mm256_loadu_ps(a);
  float* end = x + groups * 8;
  // One loop per set of steps: an add of zero would turn -0 into +0.
  if (ops == kAffineMultiplyAdd) {
    for (; x != end; x += 8) _mm256_storeu_ps(x, _mm256_add_ps(_mm256_mul_ps(mv, _mm256_loadu_ps(x)), av));
  } else if (ops == kAffineMultiply) {
    for (; x != end; x += 8) _mm256_storeu_ps(x, _mm256_mul_ps(mv, _mm256_loadu_ps(x)));
  } else if (ops == kAffineAdd) {
    for (; x != end; x += 8) _mm256_storeu_ps(x, _mm256_add_ps(_mm256_loadu_ps(x), av));
  }
}

}  // namespace level_avx
}  // namespace vorn
