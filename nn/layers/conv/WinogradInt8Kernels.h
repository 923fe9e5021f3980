// The int8 Winograd convolution's product and output transform
// (WinogradInt8.h) as plain functions over raw data, one table per
// instruction-set level (WinogradInt8Kernels.cpp for SSE2, *.avx.cpp and
// *.avx2.cpp with their flags). Every form uses 128-bit integer vectors
// and the same integer operations, so all give the same values.
#pragma once

#include <cstdint>

namespace vorn {

struct WinogradInt8ProductPlan {
  // Transformed input: per input channel, `tiles` rows of 16 int16.
  const int16_t* input;
  long input_channel_values;
  int inch;
  int tiles;
  // Transformed weights: per output channel, `inch` rows of 16 int16.
  const int16_t* weights;
  long weight_channel_values;
  // Transformed output: per output channel, `tiles` rows of 16 int32.
  int32_t* output;
  long output_channel_values;
};

struct WinogradInt8OutputPlan {
  // The product's rows: per output channel, tiles_h x tiles_w rows of 16.
  const int32_t* tiles;
  long tiles_channel_values;
  int tiles_w;
  int tiles_h;
  // The 2x2 blocks: per output channel, rows of `out_w` = 2 x tiles_w sums.
  int32_t* out;
  long out_channel_values;
  int out_w;
};

using WinogradInt8ProductKernel = void (*)(const WinogradInt8ProductPlan& plan, int index);
using WinogradInt8OutputKernel = void (*)(const WinogradInt8OutputPlan& plan, int channel);

struct WinogradInt8Kernels {
  WinogradInt8ProductKernel group4;  // output channels 4 * index .. 4 * index + 3
  WinogradInt8ProductKernel single;  // output channel `index`
  WinogradInt8OutputKernel output;   // every tile of one output channel
};

namespace level_sse2 {
const WinogradInt8Kernels& winograd_int8_kernels();
}  // namespace level_sse2

namespace level_avx {
const WinogradInt8Kernels& winograd_int8_kernels();
}  // namespace level_avx

namespace level_avx2 {
const WinogradInt8Kernels& winograd_int8_kernels();
}  // namespace level_avx2

}  // namespace vorn
