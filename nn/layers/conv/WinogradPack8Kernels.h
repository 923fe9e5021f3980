// The three stages of the pack 8 Winograd convolution (WinogradPack8.h)
// that do arithmetic, as plain functions over raw data: built for AVX
// (WinogradPack8Kernels.avx.cpp) and AVX2 (.avx2.cpp); the SSE2 build has
// none. Every element is 8 floats, the 8 channels of one pixel or one
// transformed position.
#pragma once

namespace vorn {

// A run of `count` consecutive tiles from `first`, stored in row `row` of
// every regrouped channel.
struct WinogradPack8Group {
  int first;
  int count;
  int row;
};

struct WinogradPack8Plan {
  int tiles_w;
  int tiles_h;
  int tiles;
  int inch;  // input blocks of 8 channels
  // Bordered input: per input block a bordered_w-wide plane of elements.
  const float* bordered;
  long bordered_channel_floats;
  int bordered_w;
  // Transformed input: per input block 64 rows (positions) of `tiles`
  // elements.
  float* input_tiles;
  long input_tiles_channel_floats;
  // Regrouped input: per position, one row per tile group holding the
  // group's tiles of input block 0, then of block 1, ...
  const float* regrouped;
  long regrouped_channel_floats;
  long regrouped_row_floats;
  const WinogradPack8Group* groups;
  int group_count;
  // Transformed weights: per output block 64 rows of `inch` 8x8 blocks
  // (input lane k, output lane j at 8k + j).
  const float* weights;
  long weight_channel_floats;
  // Transformed output: per output block 64 rows of `tiles` elements.
  float* output_tiles;
  long output_tiles_channel_floats;
  const float* bias;  // 8 floats per output block; null: none
  // Bordered output: per output block a (6 tiles_w)-wide plane.
  float* bordered_top;
  long bordered_top_channel_floats;
};

using WinogradPack8Stage = void (*)(const WinogradPack8Plan& plan, int block);

struct WinogradPack8Kernels {
  WinogradPack8Stage input_transform;   // one input block
  WinogradPack8Stage product;           // one output block
  WinogradPack8Stage output_transform;  // one output block, bias added
};

// Null in the SSE2 build.
namespace level_sse2 {
const WinogradPack8Kernels* winograd_pack8_kernels();
}  // namespace level_sse2

namespace level_avx {
const WinogradPack8Kernels* winograd_pack8_kernels();
}  // namespace level_avx

namespace level_avx2 {
const WinogradPack8Kernels* winograd_pack8_kernels();
}  // namespace level_avx2

}  // namespace vorn
