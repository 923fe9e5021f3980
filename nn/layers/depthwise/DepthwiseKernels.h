// The depthwise kernels of ConvolutionDepthWise's CPU forms as plain
// functions over raw data, each computing one (packed) output channel from
// the same channel of the padded input. Every output value is its channel's
// bias (0 without one) plus the kernel's taps in row-major order, one
// product at a time; the levels differ only in whether a product is rounded
// before it is added:
//   level_sse2  pack 4 and unpacked kernels, multiply then add;
//   level_avx   the pack-8 family, multiply then add;
//   level_avx2  the pack-8 family and the 3x3 pack-4 kernels with fused
//               multiply-add, and the float16-weight 3x3 pack-8 kernels.
// A level returns null for a kernel it does not build; every form takes the
// kernels that round each product in all forms (any-size pack 4, unpacked
// 3x3) from level_sse2.
#pragma once

#include <cstdint>

namespace vorn {

enum class DepthwiseKernelId : int {
  conv3x3_s1_pack8,
  conv3x3_s1_pack8_fp16,
  conv3x3_s2_pack8,
  conv3x3_s2_pack8_fp16,
  conv5x5_s1_pack8,
  conv5x5_s2_pack8,
  any_pack8,
  conv3x3_s1_pack4,
  conv3x3_s2_pack4,
  any_pack4,
  conv3x3_s1,
  conv3x3_s2,
};

struct DepthwisePlan {
  const float* input = nullptr;  // the padded input, packed like the output
  long input_channel_floats = 0;
  int in_w = 0;  // padded width, in (packed) elements
  float* output = nullptr;
  long output_channel_floats = 0;
  int out_w = 0;
  int out_h = 0;
  // float32 (or float16 bits for the _fp16 kernels): channel c's taps start
  // c x weight_channel_values scalars in, tap k's lanes k x pack further.
  const void* weights = nullptr;
  long weight_channel_values = 0;
  const float* bias = nullptr;  // lane l of channel c at c x pack + l; null: 0
  int stride_w = 1;
  int stride_h = 1;
  // The any-size kernels: tap offsets in (packed) elements from the
  // window's first one, row-major.
  const int* tap_offsets = nullptr;
  int taps = 0;
  // any_pack4 activates before it stores (the lane form, 4 lanes).
  int activation_kind = 0;
  float activation_a = 0.f;
  float activation_b = 0.f;
};

using DepthwiseKernel = void (*)(const DepthwisePlan& plan, int channel);

namespace level_sse2 {
DepthwiseKernel depthwise_kernel(DepthwiseKernelId id);
}  // namespace level_sse2

namespace level_avx {
DepthwiseKernel depthwise_kernel(DepthwiseKernelId id);
}  // namespace level_avx

namespace level_avx2 {
DepthwiseKernel depthwise_kernel(DepthwiseKernelId id);
}  // namespace level_avx2

}  // namespace vorn
