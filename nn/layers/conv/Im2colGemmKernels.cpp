// The im2col matrix product's kernels (Im2colGemmKernels.h), written once
// for every level: this file builds the SSE2 ones (scalar tiles of 4 output
// channels by 4 columns), Im2colGemmKernels.avx.cpp and .avx2.cpp the
// 8-column ones (AVX multiplies, then adds; AVX2 fuses the two). Every
// reduction adds its products in ascending row order, so that a form gives
// the same bits at any thread count.
#include "nn/layers/conv/Im2colGemmKernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE float im2col_bias(const Im2colGemmPlan& plan, int oc) {
  return plan.bias != nullptr ? plan.bias[oc] : 0.f;
}

VORN_VECTOR_INLINE const float* im2col_column_block(const Im2colGemmPlan& plan, int t) {
  return plan.packed_input + t * plan.input_channel_floats;
}

VORN_VECTOR_INLINE float* im2col_out(const Im2colGemmPlan& plan, int oc) {
  return plan.output + oc * plan.output_channel_floats;
}

// A single output channel's remaining columns: a dot product from the bias.
VORN_VECTOR_INLINE void im2col_single_tail(const Im2colGemmPlan& plan, int oc, const float* k, int block) {
  float* out = im2col_out(plan, oc);
  const int full = plan.size / block;
  for (int c = full * block; c < plan.size; ++c) {
    const float* column = im2col_column_block(plan, full + c - full * block);
    float sum = im2col_bias(plan, oc);
    for (int r = 0; r < plan.n; ++r) sum += k[r] * column[r];
    out[c] = sum;
  }
}

#if !defined(__AVX__)

// Four output channels by four columns in scalar accumulators from zero;
// the bias joins the finished sum.
void im2col_block4_sse2(const Im2colGemmPlan& plan, int g) {
  const float* k = plan.weights + g * plan.weight_channel_floats;
  const int full = plan.size / 4;
  for (int t = 0; t < full; ++t) {
    const float* columns = im2col_column_block(plan, t);
    float acc[4][4] = {};
    for (int r = 0; r < plan.n; ++r)
      for (int n = 0; n < 4; ++n)
        for (int m = 0; m < 4; ++m) acc[n][m] += k[r * 4 + n] * columns[r * 4 + m];
    for (int n = 0; n < 4; ++n)
      for (int m = 0; m < 4; ++m) im2col_out(plan, 4 * g + n)[4 * t + m] = acc[n][m] + im2col_bias(plan, 4 * g + n);
  }
  for (int c = full * 4; c < plan.size; ++c) {
    const float* column = im2col_column_block(plan, full + c - full * 4);
    float acc[4];
    for (int n = 0; n < 4; ++n) acc[n] = im2col_bias(plan, 4 * g + n);
    for (int r = 0; r < plan.n; ++r)
      for (int n = 0; n < 4; ++n) acc[n] += column[r] * k[r * 4 + n];
    for (int n = 0; n < 4; ++n) im2col_out(plan, 4 * g + n)[c] = acc[n];
  }
}

void im2col_single_sse2(const Im2colGemmPlan& plan, int oc) {
  const float* k = plan.weights + (oc / 4 + oc % 4) * plan.weight_channel_floats;
  const int full = plan.size / 4;
  float* out = im2col_out(plan, oc);
  for (int t = 0; t < full; ++t) {
    const float* columns = im2col_column_block(plan, t);
    float acc[4] = {};
    for (int r = 0; r < plan.n; ++r)
      for (int m = 0; m < 4; ++m) acc[m] += k[r] * columns[r * 4 + m];
    for (int m = 0; m < 4; ++m) out[4 * t + m] = acc[m] + im2col_bias(plan, oc);
  }
  im2col_single_tail(plan, oc, k, 4);
}

#else

VORN_VECTOR_INLINE __m256 im2col_madd8(__m256 acc, __m256 a, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(a, b, acc);
#else
  return _mm256_add_ps(acc, _mm256_mul_ps(a, b));
#endif
}

VORN_VECTOR_INLINE __m128 im2col_madd4(__m128 acc, __m128 a, __m128 b) {
#if defined(__FMA__)
  return _mm_fmadd_ps(a, b, acc);
#else
  return _mm_add_ps(acc, _mm_mul_ps(a, b));
#endif
}

// `Lanes` output channels (8 or 4) from weight channel `kc`, starting at
// output channel `first`: full column blocks with one 8-column accumulator
// per output channel, remaining columns with one accumulator whose lanes
// are the output channels; every accumulator starts from the bias.
template <int Lanes>
VORN_VECTOR_INLINE void im2col_block(const Im2colGemmPlan& plan, int kc, int first) {
  const float* k = plan.weights + kc * plan.weight_channel_floats;
  const int full = plan.size / 8;
  for (int t = 0; t < full; ++t) {
    const float* columns = im2col_column_block(plan, t);
    __m256 acc[Lanes];
    for (int n = 0; n < Lanes; ++n) acc[n] = _mm256_set1_ps(im2col_bias(plan, first + n));
    for (int r = 0; r < plan.n; ++r) {
      const __m256 x = _mm256_loadu_ps(columns + r * 8);
      for (int n = 0; n < Lanes; ++n) acc[n] = im2col_madd8(acc[n], _mm256_set1_ps(k[r * Lanes + n]), x);
    }
    for (int n = 0; n < Lanes; ++n) _mm256_storeu_ps(im2col_out(plan, first + n) + 8 * t, acc[n]);
  }
  for (int c = full * 8; c < plan.size; ++c) {
    const float* column = im2col_column_block(plan, full + c - full * 8);
    float lanes[8];
    if constexpr (Lanes == 8) {
      __m256 acc = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + first) : _mm256_setzero_ps();
      for (int r = 0; r < plan.n; ++r) acc = im2col_madd8(acc, _mm256_set1_ps(column[r]), _mm256_loadu_ps(k + r * 8));
      _mm256_storeu_ps(lanes, acc);
    } else {
      __m128 acc = plan.bias != nullptr ? _mm_loadu_ps(plan.bias + first) : _mm_setzero_ps();
      for (int r = 0; r < plan.n; ++r) acc = im2col_madd4(acc, _mm_set1_ps(column[r]), _mm_loadu_ps(k + r * 4));
      _mm_storeu_ps(lanes, acc);
    }
    for (int n = 0; n < Lanes; ++n) im2col_out(plan, first + n)[c] = lanes[n];
  }
}

void im2col_block8_wide(const Im2colGemmPlan& plan, int g) { im2col_block<8>(plan, g, 8 * g); }

void im2col_block4_wide(const Im2colGemmPlan& plan, int) { im2col_block<4>(plan, plan.outch / 8, plan.outch / 8 * 8); }

void im2col_single_wide(const Im2colGemmPlan& plan, int oc) {
  const float* k = plan.weights + ((oc % 8) / 4 + oc / 8 + oc % 4) * plan.weight_channel_floats;
  const int full = plan.size / 8;
  float* out = im2col_out(plan, oc);
  for (int t = 0; t < full; ++t) {
    const float* columns = im2col_column_block(plan, t);
    __m256 acc = _mm256_set1_ps(im2col_bias(plan, oc));
    for (int r = 0; r < plan.n; ++r) acc = im2col_madd8(acc, _mm256_set1_ps(k[r]), _mm256_loadu_ps(columns + r * 8));
    _mm256_storeu_ps(out + 8 * t, acc);
  }
  im2col_single_tail(plan, oc, k, 8);
}

#endif  // __AVX__

}  // namespace

const Im2colGemmKernels& im2col_gemm_kernels() {
#if defined(__AVX__)
  static const Im2colGemmKernels kernels = {im2col_block8_wide, im2col_block4_wide, im2col_single_wide};
#else
  static const Im2colGemmKernels kernels = {nullptr, im2col_block4_sse2, im2col_single_sse2};
#endif
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
