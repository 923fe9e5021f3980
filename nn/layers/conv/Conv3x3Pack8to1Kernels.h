// The 3x3 stride-1 convolution from an input packed by 8 to an unpacked
// output (Conv3x3Pack8to1.h) as a plain function over raw data, built for
// AVX (Conv3x3Pack8to1Kernels.avx.cpp) and AVX2 (.avx2.cpp); the SSE2 build
// has none. Each call writes one output channel.
#pragma once

namespace vorn {

struct Conv3x3Pack8to1Plan {
  const float* input;  // the padded input, packed by 8
  long input_channel_floats;
  int groups;  // input groups of 8 channels
  int input_w;
  int outw;
  int outh;
  // The packed weight layout (in 8, out 1): channel p, row q, 9 taps of 8
  // input lanes.
  const float* weights;
  long weight_channel_floats;
  const float* bias;  // null: none
  float* output;
  long output_channel_floats;
};

using Conv3x3Pack8to1Kernel = void (*)(const Conv3x3Pack8to1Plan& plan, int channel);

namespace level_sse2 {
Conv3x3Pack8to1Kernel conv3x3_pack8to1_kernel();
}  // namespace level_sse2

namespace level_avx {
Conv3x3Pack8to1Kernel conv3x3_pack8to1_kernel();
}  // namespace level_avx

namespace level_avx2 {
Conv3x3Pack8to1Kernel conv3x3_pack8to1_kernel();
}  // namespace level_avx2

}  // namespace vorn
