// The arithmetic of the im2col matrix product (Im2colGemm.h) as plain
// functions over raw data, one table per instruction-set level
// (Im2colGemmKernels.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their
// flags). Each call writes one block of output channels, or one channel,
// over every output pixel.
#pragma once

namespace vorn {

struct Im2colGemmPlan {
  // The packed input matrix: column blocks of `B` columns (B 4 in SSE2, 8
  // in AVX and AVX2), then single columns, one per channel, N rows each.
  const float* packed_input;
  long input_channel_floats;
  int size;  // output pixels (columns)
  int n;     // input channels x taps (rows)
  int outch;
  // The packed weight matrix: blocks of output channels, then single
  // channels, N rows each.
  const float* weights;
  long weight_channel_floats;
  const float* bias;  // null: none
  float* output;
  long output_channel_floats;
};

using Im2colGemmKernel = void (*)(const Im2colGemmPlan& plan, int index);

struct Im2colGemmKernels {
  Im2colGemmKernel block8;  // output channels 8g .. 8g+7 (AVX levels; null in SSE2)
  Im2colGemmKernel block4;  // output channels 4g .. 4g+3 (in AVX: the one block after the eights, index 0)
  Im2colGemmKernel single;  // output channel `index`
};

namespace level_sse2 {
const Im2colGemmKernels& im2col_gemm_kernels();
}  // namespace level_sse2

namespace level_avx {
const Im2colGemmKernels& im2col_gemm_kernels();
}  // namespace level_avx

namespace level_avx2 {
const Im2colGemmKernels& im2col_gemm_kernels();
}  // namespace level_avx2

}  // namespace vorn
