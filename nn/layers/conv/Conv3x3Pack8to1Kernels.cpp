// The 3x3 pack 8 to 1 kernel (Conv3x3Pack8to1Kernels.h), written once:
// the SSE2 build of this file has no kernel, Conv3x3Pack8to1Kernels.avx.cpp
// builds the AVX one (each product rounded, then added row by row) and
// .avx2.cpp the AVX2 one (the three rows of a kernel column fused). Both
// reduce a column sum's eight lanes pairwise and add the three column sums
// as (first + third) + middle onto the output, which starts at the bias.
#include "nn/layers/conv/Conv3x3Pack8to1Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

#if defined(__AVX__)

namespace {

// ((c0 + c1) + (c2 + c3)) + ((c4 + c5) + (c6 + c7)).
VORN_VECTOR_INLINE float conv3x3_reduce8(__m256 c) {
  const __m128 pairs = _mm_hadd_ps(_mm256_castps256_ps128(c), _mm256_extractf128_ps(c, 1));
  const __m128 quads = _mm_hadd_ps(pairs, pairs);
  return _mm_cvtss_f32(_mm_add_ss(quads, _mm_movehdup_ps(quads)));
}

// Kernel column m: the products of rows 0, 1 and 2 in that order.
VORN_VECTOR_INLINE __m256 conv3x3_column(const float* r0, const float* r1, const float* r2, const __m256* k, int m) {
  const __m256 x0 = _mm256_loadu_ps(r0 + 8 * m);
  const __m256 x1 = _mm256_loadu_ps(r1 + 8 * m);
  const __m256 x2 = _mm256_loadu_ps(r2 + 8 * m);
#if defined(__FMA__)
  return _mm256_fmadd_ps(k[6 + m], x2, _mm256_fmadd_ps(k[3 + m], x1, _mm256_mul_ps(x0, k[m])));
#else
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x0, k[m]), _mm256_mul_ps(x1, k[3 + m])),
                       _mm256_mul_ps(x2, k[6 + m]));
#endif
}

void conv3x3_s1_pack8to1_channel(const Conv3x3Pack8to1Plan& plan, int p) {
  float* out = plan.output + p * plan.output_channel_floats;
  const float b = plan.bias != nullptr ? plan.bias[p] : 0.f;
  for (long i = 0; i < plan.output_channel_floats; ++i) out[i] = b;
  const float* kernel = plan.weights + p * plan.weight_channel_floats;
  for (int q = 0; q < plan.groups; ++q, kernel += 72) {
    __m256 k[9];
    for (int t = 0; t < 9; ++t) k[t] = _mm256_loadu_ps(kernel + 8 * t);
    const float* in = plan.input + q * plan.input_channel_floats;
    float* row_out = out;
    for (int y = 0; y < plan.outh; ++y, row_out += plan.outw) {
      const float* r0 = in + static_cast<long>(y) * plan.input_w * 8;
      const float* r1 = r0 + static_cast<long>(plan.input_w) * 8;
      const float* r2 = r1 + static_cast<long>(plan.input_w) * 8;
      for (int x = 0; x < plan.outw; ++x, r0 += 8, r1 += 8, r2 += 8) {
        const float s0 = conv3x3_reduce8(conv3x3_column(r0, r1, r2, k, 0));
        const float s1 = conv3x3_reduce8(conv3x3_column(r0, r1, r2, k, 1));
        const float s2 = conv3x3_reduce8(conv3x3_column(r0, r1, r2, k, 2));
        row_out[x] = ((s0 + s2) + s1) + row_out[x];
      }
    }
  }
}

}  // namespace

Conv3x3Pack8to1Kernel conv3x3_pack8to1_kernel() { return conv3x3_s1_pack8to1_channel; }

#else

Conv3x3Pack8to1Kernel conv3x3_pack8to1_kernel() { return nullptr; }

#endif  // __AVX__

}  // namespace VORN_LEVEL
}  // namespace vorn
