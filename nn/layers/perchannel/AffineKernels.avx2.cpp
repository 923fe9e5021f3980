// AVX2 level file: compiled with -mavx2 -mfma -mf16c; plain code over raw
// data. Holds only the fused loop, so that the VEX scan can tell it apart.
#include <immintrin.h>

#include "nn/layers/perchannel/AffineKernels.h"

namespace vorn {
namespace level_avx2 {

void multiply_add8_fused(float* x, long groups, const float* m, const float* a) {
  const __m256 mv = _mm256_loadu_ps(m);
  const __m256 av = _mm256_loadu_ps(a);
  for (float* end = x + groups * 8; x != end; x += 8) _mm256_storeu_ps(x, _mm256_fmadd_ps(mv, _mm256_loadu_ps(x), av));
}

}  // namespace level_avx2
}  // namespace vorn
