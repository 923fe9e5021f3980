// The product of the 1x1 convolution (Conv1x1Gemm.h) as plain functions
// over raw data, one table per instruction-set level
// (Conv1x1GemmKernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their
// flags). Each call writes one output group over every pixel block.
#pragma once

namespace vorn {

struct Conv1x1Plan {
  // The blocked input: block b in channel b, input group q of its n pixels
  // at float q * n * pack.
  const float* blocked;
  long blocked_channel_floats;
  int groups;  // input groups
  int size;    // pixels
  // The 1x1 layout: element (input group g, output group o) of pack x pack
  // values (float32, or float16 bit patterns) at channel o, row g.
  const void* weights;
  long weight_channel_bytes;
  const float* bias;  // null: none
  float* output;
  long output_channel_floats;
};

using Conv1x1Kernel = void (*)(const Conv1x1Plan& plan, int group);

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
