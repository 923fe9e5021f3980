// The 3x3 convolution from an unpacked input to an output packed by 4
// (Conv3x3Pack1to4.h) as plain functions over raw data, one table per
// instruction-set level (Conv3x3Pack1to4Kernels.cpp for SSE2, *.avx.cpp
// and *.avx2.cpp with their flags). All forms use 4 lanes.
#pragma once

namespace vorn {

struct Conv3x3Pack1to4Plan {
  const float* input;  // padded, unpacked
  long input_channel_floats;
  int w_in;
  int inch;
  const float* weights;  // packed layout (in 1, out 4): 36 floats per (group, input channel)
  long weight_group_floats;
  const float* bias;  // null: none
  float* output;      // packed by 4
  long output_group_floats;
  int outw;
  int outh;
};

using Conv3x3Pack1to4Kernel = void (*)(const Conv3x3Pack1to4Plan& plan, int index);

struct Conv3x3Pack1to4Kernels {
  Conv3x3Pack1to4Kernel s1_pair;  // groups 2 index, 2 index + 1
  Conv3x3Pack1to4Kernel s1_single;
  Conv3x3Pack1to4Kernel s2_pair;
  Conv3x3Pack1to4Kernel s2_single;
};

namespace level_sse2 {
const Conv3x3Pack1to4Kernels& conv3x3_pack1to4_kernels();
}  // namespace level_sse2

namespace level_avx {
const Conv3x3Pack1to4Kernels& conv3x3_pack1to4_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Conv3x3Pack1to4Kernels& conv3x3_pack1to4_kernels();
}  // namespace level_avx2

}  // namespace vorn
