// The 3x3 stride-1 convolution from an input packed by 8 to an output
// packed by 8 (Conv3x3Pack8.h) as a plain function over raw data, built for
// AVX (Conv3x3Pack8Kernels.avx.cpp) and AVX2 (.avx2.cpp); the SSE2 build
// has none. Each call writes one output group.
#pragma once

namespace vorn {

struct Conv3x3Pack8Plan {
  const float* input;  // the padded input, packed by 8
  long input_group_floats;
  int groups;  // input groups of 8 channels
  int w_in;
  // The packed weight layout (in 8, out 8): channel p, row q, 9 taps of 8
  // input lanes x 8 output lanes (576 floats a block).
  const float* weights;
  long weight_group_floats;
  const float* bias;  // null: none
  float* output;      // packed by 8
  long output_group_floats;
  int outw;
  int outh;
};

using Conv3x3Pack8Kernel = void (*)(const Conv3x3Pack8Plan& plan, int group);

// Null where the level has no kernel (SSE2).
namespace level_sse2 {
Conv3x3Pack8Kernel conv3x3_pack8_kernel();
}  // namespace level_sse2

namespace level_avx {
Conv3x3Pack8Kernel conv3x3_pack8_kernel();
}  // namespace level_avx

namespace level_avx2 {
Conv3x3Pack8Kernel conv3x3_pack8_kernel();
}  // namespace level_avx2

}  // namespace vorn
