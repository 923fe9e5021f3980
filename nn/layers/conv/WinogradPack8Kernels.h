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
  int inch;   // input blocks of 8 channels
  int outch;  // output blocks of 8 channels
  // Padded input: per input block a plane of input_w by input_h elements.
  // The last tiles of a row or column may reach past it: zeros there.
  const float* input;
  long input_channel_floats;
  int input_w;
  int input_h;
  // Transformed input, regrouped: per position, one row per tile group
  // holding the group's tiles of input block 0, then of block 1, ... The
  // input transform writes it, the product reads it.
  float* regrouped;
  long regrouped_channel_floats;
  long regrouped_row_floats;
  const WinogradPack8Group* groups;
  int group_count;
  const int* tile_group;  // per tile, its group's index in `groups`
  // Transformed weights: per output block 64 rows of `inch` 8x8 blocks
  // (input lane k, output lane j at 8k + j).
  const float* weights;
  long weight_channel_floats;
  // Transformed output: per output block 64 rows of `tiles` elements.
  float* output_tiles;
  long output_tiles_channel_floats;
  const float* bias;  // 8 floats per output block; null: none
  // Output: per output block a plane of top_w by top_h elements; the parts
  // of the last tiles past it are not written.
  float* top;
  long top_channel_floats;
  int top_w;
  int top_h;
};

using WinogradPack8Stage = void (*)(const WinogradPack8Plan& plan, int block);

struct WinogradPack8Kernels {
  WinogradPack8Stage input_transform;   // one input block
  WinogradPack8Stage product;           // one position, every output block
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
