// AVX level file: compiled with -mavx only; plain code over raw data.
#include <immintrin.h>

#include "nn/layers/perchannel/PReLUKernels.h"

namespace vorn {
namespace level_avx {

void prelu8(float* x, long groups, const float* s) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 slope = _mm256_loadu_ps(s);
  for (float* end = x + groups * 8; x != end; x += 8) {
    const __m256 v = _mm256_loadu_ps(x);
    // Zero first: the instructions return their second operand when the
    // comparison fails, so a NaN lane comes through both.
    const __m256 positive = _mm256_max_ps(zero, v);
    const __m256 negative = _mm256_min_ps(zero, v);
    _mm256_storeu_ps(x, _mm256_add_ps(positive, _mm256_mul_ps(slope, negative)));
  }
}

}  // namespace level_avx
}  // namespace vorn
