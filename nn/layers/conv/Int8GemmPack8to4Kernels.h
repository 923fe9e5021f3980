// The arithmetic of the int8 pack 8 to 4 matrix product (Int8GemmPack8to4.h)
// as plain functions over raw data, one table per instruction-set level:
// Int8GemmPack8to4Kernels.cpp builds the SSE2 one and, again with -mavx,
// the *.avx.cpp level file the one that the AVX and AVX2 forms share. Both
// use 128-bit integer vectors only.
#pragma once

namespace vorn {

struct Int8Gemm8to4Plan {
  // The column matrix: channel q (input group), row k (tap), element n
  // (pixel) of 8 bytes at q * columns_channel_bytes + (k * size + n) * 8.
  const signed char* columns;
  long columns_channel_bytes;
  // The column pairs: channel m holds pixels 2m and 2m + 1, per input
  // group and tap 16 bytes; an odd last pixel alone in channel size / 2.
  signed char* pairs;
  long pairs_channel_bytes;
  int size;    // output pixels
  int groups;  // input groups
  int taps;
  // Output group p's 32-byte blocks from weights + p * weight_channel_bytes.
  const signed char* weights;
  long weight_channel_bytes;
  // Pixel n of output group p: 4 int32 at p * output_channel_ints + 4n.
  int* output;
  long output_channel_ints;
};

using Int8Gemm8to4Step = void (*)(const Int8Gemm8to4Plan& plan, int index);

struct Int8Gemm8to4Kernels {
  Int8Gemm8to4Step copy_pair;  // pixels 2m, 2m + 1 into pairs channel m
  Int8Gemm8to4Step product;    // output group p over every pixel
};

namespace level_sse2 {
const Int8Gemm8to4Kernels& int8_gemm_pack8to4_kernels();
}  // namespace level_sse2

namespace level_avx {
const Int8Gemm8to4Kernels& int8_gemm_pack8to4_kernels();
}  // namespace level_avx

}  // namespace vorn
