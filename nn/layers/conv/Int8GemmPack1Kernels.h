// The products of the pack 1 int8 matrix product (Int8GemmPack1.h) as plain
// functions over raw data, one table per instruction-set level:
// Int8GemmPack1Kernels.cpp builds the SSE2 one and, again with -mavx, the
// *.avx.cpp level file the one the AVX and AVX2 forms share. Scalar integer
// sums that wrap modulo 2^32; the scaling is a float multiply and a float
// add, never fused.
#pragma once

namespace vorn {

struct Int8GemmPack1Plan {
  // Interleaved pixels: channel b < size / 4 holds pixels 4b .. 4b + 3 in
  // pairs of positions (8 bytes a pair, 4 for an odd last position); a
  // remaining pixel's row of K bytes stands alone in channel size / 4 + r.
  const signed char* pixels;
  long pixel_channel_bytes;
  // Interleaved weights alike: channel b < outch / 4 holds output channels
  // 4b .. 4b + 3, a remaining channel's K weights stand in outch / 4 + r.
  const signed char* weights;
  long weight_channel_bytes;
  int size;             // output pixels
  int outch;            // output channels
  int k;                // input channels x taps
  const float* bias;    // null: none
  const float* scales;  // per channel: factor (and the output scale when requantizing)
  // Element n of output channel p at output + p * output_channel_elems + n,
  // float32 or int8.
  void* output;
  long output_channel_elems;
};

using Int8GemmPack1Step = void (*)(const Int8GemmPack1Plan& plan, int index);

struct Int8GemmPack1Kernels {
  Int8GemmPack1Step dequant_group;   // output channels 4b .. 4b + 3, float32
  Int8GemmPack1Step dequant_single;  // one remaining output channel p
  Int8GemmPack1Step requant_group;   // as above, int8
  Int8GemmPack1Step requant_single;
};

namespace level_sse2 {
const Int8GemmPack1Kernels& int8_gemm_pack1_kernels();
}  // namespace level_sse2

namespace level_avx {
const Int8GemmPack1Kernels& int8_gemm_pack1_kernels();
}  // namespace level_avx

}  // namespace vorn
