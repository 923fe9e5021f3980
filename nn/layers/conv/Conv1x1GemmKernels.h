// The product of the 1x1 convolution (Conv1x1Gemm.h) as plain functions
// over raw data, one table per instruction-set level
// (Conv1x1GemmKernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their
// flags). Each call writes a run of pixels of every output group.
#pragma once

namespace vorn {

struct Conv1x1Plan {
  // The input packed by `pack`: input group g from float
  // g * input_channel_floats, pixel i's pack values at i * pack.
  const float* input;
  long input_channel_floats;
  int groups;  // input groups
  int size;    // pixels
  // The 1x1 layout (transform_weights_1x1): a channel of
  // weight_channel_bytes for each pair of output groups, the last one alone
  // when their count is odd; float32, or float16 bit patterns.
  const void* weights;
  long weight_channel_bytes;
  int output_groups;
  const float* bias;  // null: none
  float* output;
  long output_channel_floats;
};

// Writes pixels [first, first + count) of every output group.
using Conv1x1Kernel = void (*)(const Conv1x1Plan& plan, int first, int count);

// Null where the level has no such member: SSE2 has pack4 only, AVX pack4
// and pack8, AVX2 all three.
struct Conv1x1Kernels {
  Conv1x1Kernel pack4;
  Conv1x1Kernel pack8;
  Conv1x1Kernel pack8_fp16;
};

namespace level_sse2 {
const Conv1x1Kernels& conv1x1_kernels();
}  // namespace level_sse2

namespace level_avx {
const Conv1x1Kernels& conv1x1_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Conv1x1Kernels& conv1x1_kernels();
}  // namespace level_avx2

}  // namespace vorn
