// The direct int8 convolution of a padded int8 input into int32 sums: one
// member for each pair of input and accumulator packs the int8 path meets
// (1 to 1, 1 to 4, 8 to 1, 8 to 4), any kernel size, stride and dilation.
// Each runs one parallel loop over the accumulator tensor's channels with
// the options' thread count and writes the exact sums modulo 2^32; bias,
// scales and activation are the caller's.
//
// `form` is the CPU form (sse2, avx or avx2). The weights are the loaded
// int8 weights for conv_direct_int8 and the int8 packed layout
// (build_int8_packed_weights) for the others. `sums` is created by the
// caller: outw x outh x (num_output / acc_pack) elements of acc_pack int32.
#pragma once

#include <vector>

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

struct Int8DirectOperands {
  const Mat& padded;
  Mat& sums;
  const Mat& weights;
  const std::vector<int>& tap_offsets;
  int stride_x;
  int stride_y;
};

void conv_direct_int8(CpuLevel form, const Int8DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack1to4_int8(CpuLevel form, const Int8DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack8to1_int8(CpuLevel form, const Int8DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack8to4_int8(CpuLevel form, const Int8DirectOperands& operands, const RunOptions& opt);

// The int8 packed layout: `weights` the loaded int8 weights, flat, in the
// layer's order (output channel, input channel, tap); `in_pack` divides
// num_input and `out_pack` num_output. `packed` is created on the default
// heap with w = maxk, h = num_input / in_pack, c = num_output / out_pack and
// blocks of in_pack x out_pack bytes in which byte i * in_pack + j holds the
// weight of output lane i and input lane j (the input lane fastest, the
// opposite of the float32 layout). Empty when the allocation fails.
void build_int8_packed_weights(const Mat& weights, int maxk, int num_input, int num_output, int in_pack, int out_pack,
                               Mat& packed);

}  // namespace vorn
