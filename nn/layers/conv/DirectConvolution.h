// The generic direct convolution of packed blobs: one member for each pair
// of input and output packs, any kernel size, stride and dilation, read
// from the padded input and the packed weight layout (PackedWeightLayout.h;
// pack 1 to pack 1 reads the loaded weights). Each runs one parallel loop
// over the output groups with the options' thread count.
//
// `form` is the CPU form running the member (sse2, avx or avx2): SSE2 has
// pack4, pack1to4, pack4to1 and pack1; AVX and AVX2 all nine, pack8 and
// pack1 one implementation for both. `top` is created by the caller: outw x
// outh x (num_output / out_pack) elements of out_pack floats. The members
// with an 8-lane output (pack8, pack1to8, pack4to8) store the biased sums
// and leave the fused activation to the caller; the others apply it.
#pragma once

#include <vector>

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Convolution;
class Mat;
class RunOptions;

struct DirectOperands {
  const Mat& padded;
  Mat& top;
  const Mat& weights;
  const std::vector<int>& tap_offsets;
  const Convolution& layer;
};

void conv_direct_pack4(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack1to4(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack4to1(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack1(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack8(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack1to8(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack4to8(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack8to1(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);
void conv_direct_pack8to4(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);

// The member of `form` for the packs of `padded` and `top`; false (nothing
// runs) when the form has none.
bool conv_direct(CpuLevel form, const DirectOperands& operands, const RunOptions& opt);

// True when the member for these packs leaves the activation to its caller.
bool direct_member_leaves_activation(int in_pack, int out_pack);

}  // namespace vorn
