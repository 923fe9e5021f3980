// The product of the pack 1 Winograd convolution (WinogradPack1.h) as plain
// functions over raw data, one table per instruction-set level
// (WinogradPack1Kernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their
// flags). For every tile and each of its 16 transformed positions, the sum
// over input channels of transformed input times transformed weight.
#pragma once

namespace vorn {

struct WinogradProductPlan {
  // Transformed input: per input channel, `tiles` rows of 16 floats.
  const float* input;
  long input_channel_floats;
  int inch;
  int tiles;
  // Transformed weights: per output channel, `inch` rows of 16 floats.
  const float* weights;
  long weight_channel_floats;
  // Transformed output: per output channel, `tiles` rows of 16 floats.
  float* output;
  long output_channel_floats;
};

using WinogradProductKernel = void (*)(const WinogradProductPlan& plan, int index);

struct WinogradProductKernels {
  WinogradProductKernel group4;  // output channels 4g .. 4g+3
  WinogradProductKernel single;  // output channel `index`
};

namespace level_sse2 {
const WinogradProductKernels& winograd_pack1_product_kernels();
}  // namespace level_sse2

namespace level_avx {
const WinogradProductKernels& winograd_pack1_product_kernels();
}  // namespace level_avx

namespace level_avx2 {
const WinogradProductKernels& winograd_pack1_product_kernels();
}  // namespace level_avx2

}  // namespace vorn
