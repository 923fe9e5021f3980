// The 3x3 pack 8 kernel (Conv3x3Pack8Kernels.h), written once: the SSE2
// build of this file has none, the AVX build rounds each product before it
// adds it, the AVX2 build fuses the two. An output pixel keeps two partial
// sums per input group: A starts from the pixel's running value and takes
// input lanes 0, 2, 4, 6 of each tap, B starts from nothing and takes lanes
// 1, 3, 5, 7; the pixel becomes A + B. The result depends on that split,
// not on the column block or the thread count.
#include "nn/layers/conv/Conv3x3Pack8Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

#if defined(__AVX__)

namespace {

// nothrow: GCC takes the fused multiply-add builtin for a call that may
// throw, and the address sanitizer's scope marks around the accumulator
// arrays would then leave an exception landing pad (and a weak personality
// reference) in the level file.
__attribute__((nothrow)) VORN_VECTOR_INLINE __m256 conv3x3_p8_madd(__m256 acc, __m256 a, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(a, b, acc);
#else
  return _mm256_add_ps(acc, _mm256_mul_ps(a, b));
#endif
}

// Pixels j .. j + Pixels - 1 (1 or 2) of one output row: `rows` are the
// three input rows at the row's first pixel, `out` the output row, `block`
// the 72 weight rows of the input group (row 8t + i: tap t, input lane i).
// Each weight row is read once and used for every pixel.
template <int Pixels>
VORN_VECTOR_INLINE void conv3x3_p8_pixels(const float* const* rows, float* out, const float* block, int j) {
  __m256 a[Pixels], b[Pixels];
  for (int p = 0; p < Pixels; ++p) {
    a[p] = _mm256_loadu_ps(out + 8L * (j + p));
    // Without fusing, the first product overwrites it (below); set all the
    // same, so that the compiler can see B is never read unset.
    b[p] = _mm256_setzero_ps();
  }
  for (int t = 0; t < 9; ++t) {
    const float* in = rows[t / 3] + 8L * (j + t % 3);
    for (int i = 0; i < 8; ++i) {
      const __m256 w = _mm256_loadu_ps(block + 8 * (8 * t + i));
      for (int p = 0; p < Pixels; ++p) {
        const __m256 x = _mm256_set1_ps(in[8 * p + i]);
        if (i % 2 == 0) {
          a[p] = conv3x3_p8_madd(a[p], x, w);
        } else {
#if defined(__FMA__)
          b[p] = conv3x3_p8_madd(b[p], x, w);
#else
          // Without fusing, B begins as its first product itself.
          b[p] = t == 0 && i == 1 ? _mm256_mul_ps(x, w) : conv3x3_p8_madd(b[p], x, w);
#endif
        }
      }
    }
  }
  for (int p = 0; p < Pixels; ++p) _mm256_storeu_ps(out + 8L * (j + p), _mm256_add_ps(a[p], b[p]));
}

void conv3x3_s1_pack8_group(const Conv3x3Pack8Plan& plan, int g) {
  float* out = plan.output + g * plan.output_group_floats;
  const long pixels = static_cast<long>(plan.outw) * plan.outh;
  const __m256 bias = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + 8 * g) : _mm256_setzero_ps();
  for (long i = 0; i < pixels; ++i) _mm256_storeu_ps(out + 8 * i, bias);
  const long row_floats = 8L * plan.w_in;
  for (int q = 0; q < plan.groups; ++q) {
    const float* block = plan.weights + g * plan.weight_group_floats + q * 576L;
    const float* in = plan.input + q * plan.input_group_floats;
    for (int y = 0; y < plan.outh; ++y) {
      const float* rows[3] = {in + y * row_floats, in + (y + 1) * row_floats, in + (y + 2) * row_floats};
      float* row_out = out + 8L * y * plan.outw;
      int j = 0;
#if defined(__FMA__)
      // Four pixels keep eight fused chains in flight (the sums' order, and
      // so every bit, is that of the two-pixel step); without fusing the
      // separate products already fill the pipeline and more accumulators
      // than registers would spill.
      for (; j + 3 < plan.outw; j += 4) conv3x3_p8_pixels<4>(rows, row_out, block, j);
#endif
      for (; j + 1 < plan.outw; j += 2) conv3x3_p8_pixels<2>(rows, row_out, block, j);
      for (; j < plan.outw; ++j) conv3x3_p8_pixels<1>(rows, row_out, block, j);
    }
  }
}

}  // namespace

Conv3x3Pack8Kernel conv3x3_pack8_kernel() { return conv3x3_s1_pack8_group; }

#else

Conv3x3Pack8Kernel conv3x3_pack8_kernel() { return nullptr; }

#endif  // __AVX__

}  // namespace VORN_LEVEL
}  // namespace vorn
