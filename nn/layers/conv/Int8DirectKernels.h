// The direct int8 convolution kernels, one output group at a time, as plain
// functions over raw data: the packed members compiled once per
// instruction-set level (Int8DirectKernels.cpp for SSE2, *.avx.cpp and
// *.avx2.cpp with their flags) and reached through one table per level;
// the unpacked member is one scalar body for every form. They write int32
// sums only: no bias, scale or activation. Int8DirectConvolution.h runs them
// over every output group.
#pragma once

#include <cstdint>

namespace vorn {

// What a kernel reads and writes. Counts of bytes for the int8 tensors and of
// int32 values for the sums; an input element holds in_pack bytes, an output
// element out_pack sums.
struct Int8DirectPlan {
  const signed char* input;  // channel 0 of the padded input
  long input_channel_bytes;
  int inch;     // input groups (channels of in_pack)
  int input_w;  // padded width, in elements
  const int* tap_offsets;
  int maxk;
  int outw;
  int outh;
  int stride_x;
  int stride_y;
  // The int8 packed layout (the loaded weights for pack 1 to pack 1).
  const signed char* weights;
  long weight_group_bytes;  // from one output group's weights to the next
  int32_t* output;
  long output_channel_values;
};

using Int8GroupKernel = void (*)(const Int8DirectPlan& plan, int group);

// The packed members of one level; every level has all three, all on
// 128-bit vectors.
struct Int8DirectKernels {
  Int8GroupKernel pack1to4;
  Int8GroupKernel pack8to1;
  Int8GroupKernel pack8to4;
};

// Pack 1 to pack 1, the same scalar body in every form.
void int8_direct_pack1_group(const Int8DirectPlan& plan, int group);

namespace level_sse2 {
const Int8DirectKernels& int8_direct_kernels();
}  // namespace level_sse2

namespace level_avx {
const Int8DirectKernels& int8_direct_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Int8DirectKernels& int8_direct_kernels();
}  // namespace level_avx2

}  // namespace vorn
