// The 3x3 convolution from an unpacked input to an output packed by 8
// (Conv3x3Pack1to8.h) as plain functions over raw data, built for AVX
// (Conv3x3Pack1to8Kernels.avx.cpp) and AVX2 (.avx2.cpp); the SSE2 build of
// Conv3x3Pack1to8Kernels.cpp has none.
#pragma once

namespace vorn {

struct Conv3x3Pack1to8Plan {
  const float* input;  // padded, unpacked
  long input_channel_floats;
  int w_in;
  int inch;
  const float* weights;  // packed layout (in 1, out 8): 72 floats per (group, input channel)
  long weight_group_floats;
  const float* bias;  // null: none
  float* output;      // packed by 8
  long output_group_floats;
  int outw;
  int outh;
};

using Conv3x3Pack1to8Kernel = void (*)(const Conv3x3Pack1to8Plan& plan, int index);

struct Conv3x3Pack1to8Kernels {
  Conv3x3Pack1to8Kernel s1_pair;  // groups 2 index, 2 index + 1
  Conv3x3Pack1to8Kernel s1_single;
  Conv3x3Pack1to8Kernel s2_pair;
  Conv3x3Pack1to8Kernel s2_single;
};

// Null where the level has no kernels (SSE2).
namespace level_sse2 {
const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels();
}  // namespace level_sse2

namespace level_avx {
const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Conv3x3Pack1to8Kernels* conv3x3_pack1to8_kernels();
}  // namespace level_avx2

}  // namespace vorn
