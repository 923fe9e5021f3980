// The pack 1 Winograd product kernels (WinogradPack1Kernels.h), written once
// for every level: this file builds the SSE2 ones (separate multiply and
// add), WinogradPack1Kernels.avx.cpp the 8-lane ones that multiply, then
// add, and .avx2.cpp the ones whose groups of four output channels fuse the
// two. Every accumulator adds its products in ascending input-channel
// order, so a form gives the same bits at any thread count.
#include "nn/layers/conv/WinogradPack1Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE const float* winograd_in_row(const WinogradProductPlan& plan, int q, int t) {
  return plan.input + q * plan.input_channel_floats + t * 16L;
}

VORN_VECTOR_INLINE const float* winograd_weight_row(const WinogradProductPlan& plan, int p, int q) {
  return plan.weights + p * plan.weight_channel_floats + q * 16L;
}

VORN_VECTOR_INLINE float* winograd_out_row(const WinogradProductPlan& plan, int p, int t) {
  return plan.output + p * plan.output_channel_floats + t * 16L;
}

#if !defined(__AVX__)

// Four output channels reuse each loaded input row; steps of four input
// channels, then the remaining ones.
void winograd_product_group4_sse2(const WinogradProductPlan& plan, int g) {
  for (int t = 0; t < plan.tiles; ++t) {
    float acc[4][16] = {};
    for (int q = 0; q < plan.inch; ++q) {
      const float* in = winograd_in_row(plan, q, t);
      for (int n = 0; n < 4; ++n) {
        const float* k = winograd_weight_row(plan, 4 * g + n, q);
        for (int e = 0; e < 16; ++e) acc[n][e] += in[e] * k[e];
      }
    }
    for (int n = 0; n < 4; ++n) {
      float* out = winograd_out_row(plan, 4 * g + n, t);
      for (int e = 0; e < 16; ++e) out[e] = acc[n][e];
    }
  }
}

void winograd_product_single_sse2(const WinogradProductPlan& plan, int p) {
  for (int t = 0; t < plan.tiles; ++t) {
    float acc[16] = {};
    for (int q = 0; q < plan.inch; ++q) {
      const float* in = winograd_in_row(plan, q, t);
      const float* k = winograd_weight_row(plan, p, q);
      for (int e = 0; e < 16; ++e) acc[e] += in[e] * k[e];
    }
    float* out = winograd_out_row(plan, p, t);
    for (int e = 0; e < 16; ++e) out[e] = acc[e];
  }
}

#else

template <bool Fused>
VORN_VECTOR_INLINE __m256 winograd_madd8(__m256 acc, __m256 a, __m256 b) {
#if defined(__FMA__)
  if constexpr (Fused) return _mm256_fmadd_ps(a, b, acc);
#endif
  return _mm256_add_ps(acc, _mm256_mul_ps(a, b));
}

// Output channels first .. first+Lanes-1 of one tile range: two 8-lane
// accumulators (16 positions) per output channel.
template <int Lanes, bool Fused>
VORN_VECTOR_INLINE void winograd_product(const WinogradProductPlan& plan, int first) {
  for (int t = 0; t < plan.tiles; ++t) {
    __m256 acc[Lanes][2];
    for (int n = 0; n < Lanes; ++n) acc[n][0] = acc[n][1] = _mm256_setzero_ps();
    for (int q = 0; q < plan.inch; ++q) {
      const float* in = winograd_in_row(plan, q, t);
      const __m256 lo = _mm256_loadu_ps(in);
      const __m256 hi = _mm256_loadu_ps(in + 8);
      for (int n = 0; n < Lanes; ++n) {
        const float* k = winograd_weight_row(plan, first + n, q);
        acc[n][0] = winograd_madd8<Fused>(acc[n][0], lo, _mm256_loadu_ps(k));
        acc[n][1] = winograd_madd8<Fused>(acc[n][1], hi, _mm256_loadu_ps(k + 8));
      }
    }
    for (int n = 0; n < Lanes; ++n) {
      float* out = winograd_out_row(plan, first + n, t);
      _mm256_storeu_ps(out, acc[n][0]);
      _mm256_storeu_ps(out + 8, acc[n][1]);
    }
  }
}

// The groups of four fuse multiply and add in the AVX2 form; the remaining
// channels multiply, then add, in both 8-lane forms.
void winograd_pack1_group4_wide(const WinogradProductPlan& plan, int g) { winograd_product<4, true>(plan, 4 * g); }

void winograd_pack1_single_wide(const WinogradProductPlan& plan, int p) { winograd_product<1, false>(plan, p); }

#endif  // __AVX__

}  // namespace

const WinogradProductKernels& winograd_pack1_product_kernels() {
#if defined(__AVX__)
  static const WinogradProductKernels kernels = {winograd_pack1_group4_wide, winograd_pack1_single_wide};
#else
  static const WinogradProductKernels kernels = {winograd_product_group4_sse2, winograd_product_single_sse2};
#endif
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
