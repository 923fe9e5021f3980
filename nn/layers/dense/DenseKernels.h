// The kernels of InnerProduct's CPU forms as plain functions over raw data.
// Each computes one group of outputs (or one output, or one packed row of a
// matrix input) from the plan; the orders of their sums are fixed, so the
// thread count changes no bit. The levels differ in their widths and in
// which products fuse with their additions:
//   level_sse2  4 lanes, every product rounded before it is added;
//   level_avx   4 and 8 lanes, every product rounded;
//   level_avx2  as level_avx, the 8-lane sums fused, and the float16-weight
//               kernels.
// A level returns null for a kernel it does not build. Every level builds
// the int8 kernels: SSE2 and AVX multiply through 16-bit lanes (low and high
// halves of each product), AVX2 widens to 32-bit lanes.
#pragma once

#include <cstdint>

namespace vorn {

enum class DenseKernelId : int {
  flat_packed,  // outputs Q g .. Q g + Q - 1 from weights packed by Q
  flat_oct,     // unpacked weights: outputs 8g .. 8g + 7 (AVX levels)
  flat_quad,    // unpacked weights: outputs first_quad + 4g .. + 3
  flat_tail,    // unpacked weights: output k
  rows,         // matrix input: packed row j, every output
  fp16_oct,     // float16 weights (AVX2): outputs 8g .. 8g + 7
  fp16_quad,    // outputs first_quad + 4g .. + 3
  fp16_tail,    // output k
};

struct DensePlan {
  const float* input = nullptr;  // the flat values, or the rows
  float* output = nullptr;
  const float* weights = nullptr;          // row-major: W(k, i) at k n + i
  const float* packed_weights = nullptr;   // by Q: W(Q g + r, i) at (g n + i) Q + r
  const uint16_t* half_weights = nullptr;  // float16, row-major
  const float* bias = nullptr;             // null: 0
  int n = 0;                               // input count
  int q = 1;                               // output grouping of the weights
  int pack = 1;                            // rows packed in an input element (matrix case)
  int outputs = 0;
  int first_quad = 0;  // the first output of the quad kernels
  int activation_kind = 0;
  float activation_a = 0.f;
  float activation_b = 0.f;
};

using DenseKernel = void (*)(const DensePlan& plan, int index);

// The int8 sums of a flattened input: each product of two int8 values is
// exact in 32 bits and the sums are int32, so no order changes a result.
enum class DenseInt8KernelId : int {
  pack8,   // outputs 8g .. 8g + 7 from weights interleaved by 8: sums element g
  single,  // output k from its row of unpacked weights
};

struct DenseInt8Plan {
  const int8_t* input = nullptr;    // the n values in order
  const int8_t* weights = nullptr;  // by P: W(P g + r, i) at (g n + i) P + r
  int32_t* sums = nullptr;
  int n = 0;
};

using DenseInt8Kernel = void (*)(const DenseInt8Plan& plan, int index);

namespace level_sse2 {
DenseKernel dense_kernel(DenseKernelId id);
DenseInt8Kernel dense_int8_kernel(DenseInt8KernelId id);
}  // namespace level_sse2

namespace level_avx {
DenseKernel dense_kernel(DenseKernelId id);
DenseInt8Kernel dense_int8_kernel(DenseInt8KernelId id);
}  // namespace level_avx

namespace level_avx2 {
DenseKernel dense_kernel(DenseKernelId id);
DenseInt8Kernel dense_int8_kernel(DenseInt8KernelId id);
}  // namespace level_avx2

}  // namespace vorn
