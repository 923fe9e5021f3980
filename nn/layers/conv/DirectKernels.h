// The generic direct convolution kernels, one output group at a time, as
// plain functions over raw data: compiled once per instruction-set level
// (DirectKernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their flags)
// and reached through one table per level. DirectConvolution.h runs them
// over every output group.
#pragma once

namespace vorn {

// What a kernel reads and writes. Counts of floats, not bytes; an element
// of the input holds in_pack floats, one of the output out_pack floats.
struct DirectConvPlan {
  const float* input;  // channel 0 of the padded input
  long input_channel_floats;
  int inch;     // input channels (groups of in_pack)
  int input_w;  // padded width, in elements
  const int* tap_offsets;
  int maxk;
  int outw;
  int outh;
  int stride_x;
  int stride_y;
  // The packed weight layout (the loaded weights for pack 1 to pack 1).
  const float* weights;
  long weight_group_floats;  // from one output group's weights to the next
  const float* bias;         // null: none
  float* output;
  long output_channel_floats;
  int activation_kind;
  float a0;
  float a1;
};

using DirectGroupKernel = void (*)(const DirectConvPlan& plan, int group);

// Null where the level has no such kernel (SSE2 has no 8-lane ones). The
// 8-lane output kernels (pack8, pack1to8, pack4to8) store the biased sums
// and leave the activation to the caller; the others apply it.
struct DirectKernels {
  DirectGroupKernel pack4;
  DirectGroupKernel pack1to4;
  DirectGroupKernel pack4to1;
  DirectGroupKernel pack1;
  DirectGroupKernel pack8;
  DirectGroupKernel pack1to8;
  DirectGroupKernel pack4to8;
  DirectGroupKernel pack8to1;
  DirectGroupKernel pack8to4;
};

namespace level_sse2 {
const DirectKernels& direct_kernels();
}  // namespace level_sse2

namespace level_avx {
const DirectKernels& direct_kernels();
}  // namespace level_avx

namespace level_avx2 {
const DirectKernels& direct_kernels();
}  // namespace level_avx2

}  // namespace vorn
