// The 3x3 pack 1 to 8 kernels (Conv3x3Pack1to8Kernels.h), written once: the
// SSE2 build of this file has none, the AVX build multiplies, then adds,
// the AVX2 build fuses the two. Each output pixel starts from the bias and
// takes its nine products per input channel one after the other, input
// channel by input channel, so a group gives the same bits in the pair and
// the single loop, in any column block and at any thread count.
#include "nn/layers/conv/Conv3x3Pack1to8Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

#if defined(__AVX__)

namespace {

// nothrow: GCC takes the fused multiply-add builtin for a call that may
// throw, and the address sanitizer's scope marks around the accumulator
// arrays would then leave an exception landing pad (and a weak personality
// reference) in the level file.
__attribute__((nothrow)) VORN_VECTOR_INLINE __m256 conv3x3_p18_madd(__m256 acc, __m256 a, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(a, b, acc);
#else
  return _mm256_add_ps(acc, _mm256_mul_ps(a, b));
#endif
}

// Columns j .. j + Block - 1 of one output row for Groups groups (1 or 2):
// `rows` are the three input rows of the output row, `out` the row's first
// pixel in each group, `k` the groups' nine tap vectors. Each input scalar
// is broadcast once per tap and used for every group.
template <int Groups, int Stride, int Block>
VORN_VECTOR_INLINE void conv3x3_p18_columns(const float* const* rows, float* const* out, const __m256 (*k)[9], int j) {
  __m256 acc[Groups][Block];
  for (int n = 0; n < Groups; ++n)
    for (int b = 0; b < Block; ++b) acc[n][b] = _mm256_loadu_ps(out[n] + 8L * (j + b));
  for (int t = 0; t < 9; ++t) {
    const float* in = rows[t / 3] + Stride * j + t % 3;
    for (int b = 0; b < Block; ++b) {
      const __m256 x = _mm256_set1_ps(in[Stride * b]);
      for (int n = 0; n < Groups; ++n) acc[n][b] = conv3x3_p18_madd(acc[n][b], x, k[n][t]);
    }
  }
  for (int n = 0; n < Groups; ++n)
    for (int b = 0; b < Block; ++b) _mm256_storeu_ps(out[n] + 8L * (j + b), acc[n][b]);
}

// Groups first .. first + Groups - 1 with stride `Stride`: the bias, then
// every input channel in turn, each row in column blocks of 8 (stride 2), 4,
// 2 and 1.
template <int Groups, int Stride>
VORN_VECTOR_INLINE void conv3x3_p18_groups(const Conv3x3Pack1to8Plan& plan, int first) {
  const long pixels = static_cast<long>(plan.outw) * plan.outh;
  float* group_out[Groups];
  for (int n = 0; n < Groups; ++n) {
    group_out[n] = plan.output + (first + n) * plan.output_group_floats;
    const __m256 b = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + 8 * (first + n)) : _mm256_setzero_ps();
    for (long i = 0; i < pixels; ++i) _mm256_storeu_ps(group_out[n] + 8 * i, b);
  }
  for (int q = 0; q < plan.inch; ++q) {
    __m256 k[Groups][9];
    for (int n = 0; n < Groups; ++n) {
      const float* kq = plan.weights + (first + n) * plan.weight_group_floats + q * 72L;
      for (int t = 0; t < 9; ++t) k[n][t] = _mm256_loadu_ps(kq + 8 * t);
    }
    const float* channel = plan.input + q * plan.input_channel_floats;
    for (int y = 0; y < plan.outh; ++y) {
      const float* rows[3];
      for (int r = 0; r < 3; ++r) rows[r] = channel + static_cast<long>(Stride * y + r) * plan.w_in;
      float* out[Groups];
      for (int n = 0; n < Groups; ++n) out[n] = group_out[n] + 8L * y * plan.outw;
      int j = 0;
      if (Stride == 2)
        for (; j + 7 < plan.outw; j += 8) conv3x3_p18_columns<Groups, Stride, 8>(rows, out, k, j);
      for (; j + 3 < plan.outw; j += 4) conv3x3_p18_columns<Groups, Stride, 4>(rows, out, k, j);
      for (; j + 1 < plan.outw; j += 2) conv3x3_p18_columns<Groups, Stride, 2>(rows, out, k, j);
      for (; j < plan.outw; ++j) conv3x3_p18_columns<Groups, Stride, 1>(rows, out, k, j);
    }
  }
}

void conv3x3_s1_pack1to8_pair(const Conv3x3Pack1to8Plan& plan, int pp) { conv3x3_p18_groups<2, 1>(plan, 2 * pp); }
void conv3x3_s1_pack1to8_single(const Conv3x3Pack1to8Plan& plan, int g) { conv3x3_p18_groups<1, 1>(plan, g); }
void conv3x3_s2_pack1to8_pair(const Conv3x3Pack1to8Plan& plan, int pp) { conv3x3_p18_groups<2, 2>(plan, 2 * pp); }
void conv3x3_s2_pack1to8_single(const Conv3x3Pack1to8Plan& plan, int g) { conv3x3_p18_groups<1, 2>(plan, g); }

}  // namespace

const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels() {
  static const Conv3x3Pack1to8Kernels kernels = {conv3x3_s1_pack1to8_pair, conv3x3_s1_pack1to8_single,
                                                 conv3x3_s2_pack1to8_pair, conv3x3_s2_pack1to8_single};
  return &kernels;
}

#else

const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels() { return nullptr; }

#endif  // __AVX__

}  // namespace VORN_LEVEL
}  // namespace vorn
