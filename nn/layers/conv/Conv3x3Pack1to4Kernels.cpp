// The 3x3 pack 1 to 4 kernels (Conv3x3Pack1to4Kernels.h), written once for
// every level: 4-lane accumulators in every form; the SSE2 and AVX builds
// multiply, then add (the same bits), the AVX2 build fuses the two. Each
// output pixel starts from the bias and takes its products input channel
// by input channel, tap by tap, so a group gives the same bits in the pair
// and the single loop and at any thread count.
#include "nn/layers/conv/Conv3x3Pack1to4Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE __m128 conv3x3_p14_madd(__m128 acc, __m128 a, __m128 b) {
#if defined(__FMA__)
  return _mm_fmadd_ps(a, b, acc);
#else
  return _mm_add_ps(acc, _mm_mul_ps(a, b));
#endif
}

// Groups first .. first + Groups - 1 (Groups 1 or 2) with stride `Stride`.
template <int Groups, int Stride>
VORN_VECTOR_INLINE void conv3x3_p14_groups(const Conv3x3Pack1to4Plan& plan, int first) {
  const long pixels = static_cast<long>(plan.outw) * plan.outh;
  for (int n = 0; n < Groups; ++n) {
    float* out = plan.output + (first + n) * plan.output_group_floats;
    const __m128 b = plan.bias != nullptr ? _mm_loadu_ps(plan.bias + 4 * (first + n)) : _mm_setzero_ps();
    for (long i = 0; i < pixels; ++i) _mm_storeu_ps(out + 4 * i, b);
  }
  for (int q = 0; q < plan.inch; ++q) {
    __m128 k[Groups][9];
    for (int n = 0; n < Groups; ++n) {
      const float* kq = plan.weights + (first + n) * plan.weight_group_floats + q * 36L;
      for (int t = 0; t < 9; ++t) k[n][t] = _mm_loadu_ps(kq + 4 * t);
    }
    const float* channel = plan.input + q * plan.input_channel_floats;
    for (int y = 0; y < plan.outh; ++y) {
      const float* rows[3];
      for (int r = 0; r < 3; ++r) rows[r] = channel + static_cast<long>(Stride * y + r) * plan.w_in;
      for (int x = 0; x < plan.outw; ++x) {
        for (int n = 0; n < Groups; ++n) {
          float* pixel =
              plan.output + (first + n) * plan.output_group_floats + (static_cast<long>(y) * plan.outw + x) * 4;
          __m128 acc = _mm_loadu_ps(pixel);
          for (int t = 0; t < 9; ++t)
            acc = conv3x3_p14_madd(acc, _mm_set1_ps(rows[t / 3][Stride * x + t % 3]), k[n][t]);
          _mm_storeu_ps(pixel, acc);
        }
      }
    }
  }
}

void conv3x3_s1_pack1to4_pair(const Conv3x3Pack1to4Plan& plan, int pp) { conv3x3_p14_groups<2, 1>(plan, 2 * pp); }
void conv3x3_s1_pack1to4_single(const Conv3x3Pack1to4Plan& plan, int g) { conv3x3_p14_groups<1, 1>(plan, g); }
void conv3x3_s2_pack1to4_pair(const Conv3x3Pack1to4Plan& plan, int pp) { conv3x3_p14_groups<2, 2>(plan, 2 * pp); }
void conv3x3_s2_pack1to4_single(const Conv3x3Pack1to4Plan& plan, int g) { conv3x3_p14_groups<1, 2>(plan, g); }

}  // namespace

const Conv3x3Pack1to4Kernels& conv3x3_pack1to4_kernels() {
  static const Conv3x3Pack1to4Kernels kernels = {conv3x3_s1_pack1to4_pair, conv3x3_s1_pack1to4_single,
                                                 conv3x3_s2_pack1to4_pair, conv3x3_s2_pack1to4_single};
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
