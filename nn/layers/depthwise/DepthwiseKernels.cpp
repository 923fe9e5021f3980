// The depthwise kernels (DepthwiseKernels.h), written once over a lane
// type and built three times: the SSE2 build makes the pack-4 and unpacked
// kernels, the AVX build the pack-8 family with separate products, the AVX2
// build the pack-8 family and the 3x3 pack-4 kernels with fused products
// and the float16-weight twins. An output's sum order is fixed (bias, then
// the taps row-major), so blocking the columns changes no bit.
#include "nn/layers/depthwise/DepthwiseKernels.h"

#include "nn/layers/core/FusedActivationMath.h"

// nothrow: see the 3x3 pack-8 convolution kernels; an accumulator array in
// a helper that may throw would leave a landing pad in the level file.
#define VORN_DEPTHWISE_INLINE __attribute__((nothrow)) VORN_VECTOR_INLINE

namespace vorn {
namespace VORN_LEVEL {

namespace {

// One float at a time (the unpacked kernels): products rounded, then added.
struct DwScalarLane {
  using V = float;
  static constexpr int kPack = 1;
  static VORN_DEPTHWISE_INLINE V load(const float* p) { return *p; }
  static VORN_DEPTHWISE_INLINE void store(float* p, V v) { *p = v; }
  static VORN_DEPTHWISE_INLINE V zero() { return 0.f; }
  static VORN_DEPTHWISE_INLINE V madd(V acc, V x, V w) { return acc + x * w; }
};

struct DwLanes4 {
  using V = __m128;
  static constexpr int kPack = 4;
  static VORN_DEPTHWISE_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
  static VORN_DEPTHWISE_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static VORN_DEPTHWISE_INLINE V zero() { return _mm_setzero_ps(); }
  static VORN_DEPTHWISE_INLINE V madd(V acc, V x, V w) {
#if defined(__FMA__)
    return _mm_fmadd_ps(x, w, acc);
#else
    return _mm_add_ps(acc, _mm_mul_ps(x, w));
#endif
  }
};

#if defined(__AVX__)
struct DwLanes8 {
  using V = __m256;
  static constexpr int kPack = 8;
  static VORN_DEPTHWISE_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
  static VORN_DEPTHWISE_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static VORN_DEPTHWISE_INLINE V zero() { return _mm256_setzero_ps(); }
  static VORN_DEPTHWISE_INLINE V madd(V acc, V x, V w) {
#if defined(__FMA__)
    return _mm256_fmadd_ps(x, w, acc);
#else
    return _mm256_add_ps(acc, _mm256_mul_ps(x, w));
#endif
  }
};
#endif

template <class L>
VORN_DEPTHWISE_INLINE typename L::V dw_channel_bias(const DepthwisePlan& plan, int c) {
  return plan.bias != nullptr ? L::load(plan.bias + static_cast<long>(c) * L::kPack) : L::zero();
}

// Outputs j .. j + N - 1 of one row of a K x K kernel at stride S: `in` is
// the row's first input row, `row` the floats between input rows.
template <class L, int K, int S, int N>
VORN_DEPTHWISE_INLINE void dw_fixed_block(const float* in, long row, const typename L::V* w, typename L::V b,
                                          float* out, int j) {
  using V = typename L::V;
  constexpr int P = L::kPack;
  V acc[N];
  for (int n = 0; n < N; ++n) acc[n] = b;
  for (int y = 0; y < K; ++y) {
    for (int x = 0; x < K; ++x) {
      const V wk = w[y * K + x];
      const float* r = in + y * row + static_cast<long>(j * S + x) * P;
      for (int n = 0; n < N; ++n) acc[n] = L::madd(acc[n], L::load(r + n * S * P), wk);
    }
  }
  for (int n = 0; n < N; ++n) L::store(out + static_cast<long>(j + n) * P, acc[n]);
}

// A whole channel of a K x K kernel at stride S with its weights `w` held
// for every row: stride 1 steps by 8, 4, 2 and 1 outputs, stride 2 by 4,
// 2 and 1 (5x5 by 4 at most: its weights already fill the registers).
template <class L, int K, int S>
VORN_DEPTHWISE_INLINE void dw_fixed_channel(const DepthwisePlan& plan, int c, const typename L::V* w) {
  constexpr int P = L::kPack;
  const float* in = plan.input + c * plan.input_channel_floats;
  float* out = plan.output + c * plan.output_channel_floats;
  const typename L::V b = dw_channel_bias<L>(plan, c);
  const long row = static_cast<long>(plan.in_w) * P;
  for (int i = 0; i < plan.out_h; ++i) {
    const float* r = in + static_cast<long>(i) * S * row;
    float* o = out + static_cast<long>(i) * plan.out_w * P;
    int j = 0;
    if constexpr (S == 1 && K == 3) {
      for (; j + 7 < plan.out_w; j += 8) dw_fixed_block<L, K, S, 8>(r, row, w, b, o, j);
    }
    for (; j + 3 < plan.out_w; j += 4) dw_fixed_block<L, K, S, 4>(r, row, w, b, o, j);
    for (; j + 1 < plan.out_w; j += 2) dw_fixed_block<L, K, S, 2>(r, row, w, b, o, j);
    for (; j < plan.out_w; ++j) dw_fixed_block<L, K, S, 1>(r, row, w, b, o, j);
  }
}

// Float32 weights from the table (or the plain weights, pack 1).
template <class L, int K, int S>
void dw_fixed_kernel(const DepthwisePlan& plan, int c) {
  typename L::V w[K * K];
  const float* table = static_cast<const float*>(plan.weights) + c * plan.weight_channel_values;
  for (int k = 0; k < K * K; ++k) w[k] = L::load(table + k * L::kPack);
  dw_fixed_channel<L, K, S>(plan, c, w);
}

#if defined(__F16C__)
// The channel's nine float16 weight vectors widened once, then the float32
// kernel: the results are those of the float16-rounded weights.
template <int S>
void dw_fixed_kernel_fp16(const DepthwisePlan& plan, int c) {
  __m256 w[9];
  const uint16_t* table = static_cast<const uint16_t*>(plan.weights) + c * plan.weight_channel_values;
  for (int k = 0; k < 9; ++k) w[k] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + k * 8)));
  dw_fixed_channel<DwLanes8, 3, S>(plan, c, w);
}
#endif

// Any kernel size, stride and dilation through the tap offsets, one output
// at a time; `Activate`: the lane form of the fused activation before the
// store.
template <class L, bool Activate>
void dw_any_kernel(const DepthwisePlan& plan, int c) {
  using V = typename L::V;
  constexpr int P = L::kPack;
  const float* in = plan.input + c * plan.input_channel_floats;
  float* out = plan.output + c * plan.output_channel_floats;
  const float* table = static_cast<const float*>(plan.weights) + c * plan.weight_channel_values;
  const V b = dw_channel_bias<L>(plan, c);
  for (int i = 0; i < plan.out_h; ++i) {
    for (int j = 0; j < plan.out_w; ++j) {
      const float* window =
          in + (static_cast<long>(i) * plan.stride_h * plan.in_w + static_cast<long>(j) * plan.stride_w) * P;
      V sum = b;
      for (int k = 0; k < plan.taps; ++k)
        sum = L::madd(sum, L::load(window + static_cast<long>(plan.tap_offsets[k]) * P), L::load(table + k * P));
      if constexpr (Activate) sum = activate_lanes(sum, plan.activation_kind, plan.activation_a, plan.activation_b);
      L::store(out + (static_cast<long>(i) * plan.out_w + j) * P, sum);
    }
  }
}

}  // namespace

DepthwiseKernel depthwise_kernel(DepthwiseKernelId id) {
  switch (id) {
#if !defined(__AVX__)
    case DepthwiseKernelId::conv3x3_s1_pack4: return dw_fixed_kernel<DwLanes4, 3, 1>;
    case DepthwiseKernelId::conv3x3_s2_pack4: return dw_fixed_kernel<DwLanes4, 3, 2>;
    case DepthwiseKernelId::any_pack4: return dw_any_kernel<DwLanes4, true>;
    case DepthwiseKernelId::conv3x3_s1: return dw_fixed_kernel<DwScalarLane, 3, 1>;
    case DepthwiseKernelId::conv3x3_s2: return dw_fixed_kernel<DwScalarLane, 3, 2>;
#endif
#if defined(__FMA__)
    case DepthwiseKernelId::conv3x3_s1_pack4: return dw_fixed_kernel<DwLanes4, 3, 1>;
    case DepthwiseKernelId::conv3x3_s2_pack4: return dw_fixed_kernel<DwLanes4, 3, 2>;
#endif
#if defined(__F16C__) && defined(__AVX2__)
    case DepthwiseKernelId::conv3x3_s1_pack8_fp16: return dw_fixed_kernel_fp16<1>;
    case DepthwiseKernelId::conv3x3_s2_pack8_fp16: return dw_fixed_kernel_fp16<2>;
#endif
#if defined(__AVX__)
    case DepthwiseKernelId::conv3x3_s1_pack8: return dw_fixed_kernel<DwLanes8, 3, 1>;
    case DepthwiseKernelId::conv3x3_s2_pack8: return dw_fixed_kernel<DwLanes8, 3, 2>;
    case DepthwiseKernelId::conv5x5_s1_pack8: return dw_fixed_kernel<DwLanes8, 5, 1>;
    case DepthwiseKernelId::conv5x5_s2_pack8: return dw_fixed_kernel<DwLanes8, 5, 2>;
    case DepthwiseKernelId::any_pack8: return dw_any_kernel<DwLanes8, false>;
#endif
    default: return nullptr;
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn

#undef VORN_DEPTHWISE_INLINE
