// The int8 depthwise kernels of ConvolutionDepthWise's CPU forms (every
// form runs these SSE2 ones): exact int32 sums of int8 input x int8 weight
// per channel, then the channel's factor, bias and output conversion.
//   3x3, stride 1 or 2, unpacked: float output bias + s x d (dequantize), or
//     int8 output float_to_int8((s x d + bias) x output scale)
//     (requantize); no activation inside.
//   any size, packed by 8: the factor is the processor's reciprocal
//     estimate of weight scale x input scale (0 for a weight scale of 0),
//     the bias and the 4-lane activation follow, and an int8 output is
//     rounded half away from zero in float32 and clamped to -127..127.
#pragma once

namespace vorn {

struct DepthwiseInt8Plan {
  const signed char* input = nullptr;  // padded, unpacked or packed by 8
  long input_channel_bytes = 0;
  int in_w = 0;
  void* output = nullptr;  // float32, or int8 with output_scales
  long output_channel_values = 0;
  int out_w = 0;
  int out_h = 0;
  const signed char* weights = nullptr;  // channel c at c x weight_channel_values
  long weight_channel_values = 0;
  const float* bias = nullptr;           // per channel; null: none
  const float* factors = nullptr;        // 3x3 kernels: d per channel
  const float* weight_scales = nullptr;  // pack 8: per channel
  const float* input_scales = nullptr;   // pack 8: per channel
  const float* output_scales = nullptr;  // per channel; null: float output
  int stride_w = 1;
  int stride_h = 1;
  const int* tap_offsets = nullptr;  // pack 8, in packed elements
  int taps = 0;
  int activation_kind = 0;  // pack 8
  float activation_a = 0.f;
  float activation_b = 0.f;
};

using DepthwiseInt8Kernel = void (*)(const DepthwiseInt8Plan& plan, int channel);

// The 3x3 kernel of stride 1 or 2, requantizing or dequantizing; null for
// another stride.
DepthwiseInt8Kernel depthwise_3x3_int8_kernel(int stride, bool requantize);

void depthwise_any_int8_pack8(const DepthwiseInt8Plan& plan, int channel);

}  // namespace vorn
