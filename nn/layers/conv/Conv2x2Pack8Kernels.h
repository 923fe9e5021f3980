// The 2x2 stride-1 convolution between blobs packed by 8 (Conv2x2Pack8.h)
// as plain functions over raw data, built for AVX (Conv2x2Pack8Kernels.avx.cpp)
// and AVX2 (.avx2.cpp, also with float16 weights); the SSE2 build has none.
// Each call writes one output group.
#pragma once

namespace vorn {

struct Conv2x2Pack8Plan {
  const float* input;  // the padded input, packed by 8
  long input_channel_floats;
  int groups;   // input groups of 8 channels
  int input_w;  // outw + 1
  int outw;
  int outh;
  // Block (output group p, input group q) at channel p, row q: 4 taps of 8
  // input-lane rows of 8 output lanes, float32 or float16 bit patterns.
  const void* weights;
  long weight_channel_bytes;
  long weight_block_bytes;
  const float* bias;  // null: none
  float* output;
  long output_channel_floats;
};

using Conv2x2Pack8Kernel = void (*)(const Conv2x2Pack8Plan& plan, int group);

// Null where the level has no such member: SSE2 none, AVX float32 only.
struct Conv2x2Pack8Kernels {
  Conv2x2Pack8Kernel pack8;
  Conv2x2Pack8Kernel pack8_fp16;
};

namespace level_sse2 {
const Conv2x2Pack8Kernels& conv2x2_pack8_kernels();
}  // namespace level_sse2

namespace level_avx {
const Conv2x2Pack8Kernels& conv2x2_pack8_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Conv2x2Pack8Kernels& conv2x2_pack8_kernels();
}  // namespace level_avx2

}  // namespace vorn
