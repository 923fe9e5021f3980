// The kernels of the one-dimensional convolution's CPU forms: one member for
// every pair of input and output packs (SSE2: pack1, pack1to4, pack4,
// pack4to1; AVX and AVX2 also pack1to8, pack4to8, pack8, pack8to4,
// pack8to1). Each runs one parallel loop over the output rows (channel
// groups), reads the padded signal and the packed weight layout (the loaded
// weights for pack 1 to pack 1) and applies the fused activation itself,
// 8-lane outputs included.
//
// A signal's taps are consecutive positions of one row, so every member is
// the generic direct kernel of the same packs (DirectKernels.h) over a
// single output row, with tap offsets k x dilation; the 8-lane outputs then
// get their activation from Conv1dActivation.h in the same iteration.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Convolution1D;
class Mat;
class RunOptions;

struct Conv1dOperands {
  const Mat& padded;   // w: padded length, h: input rows, pack in_pack
  Mat& top;            // w: output length, h: output rows, pack out_pack
  const Mat& weights;  // the packed layout, or the loaded weights for 1 to 1
  const Convolution1D& layer;
};

// The member's name ("conv1d_pack4to8"), or null when `form` has none for
// the pair.
const char* conv1d_member_name(CpuLevel form, int in_pack, int out_pack);

// Runs the member of `form` for the packs of `padded` and `top`; false
// (nothing written) when the form has none.
bool conv1d_run(CpuLevel form, const Conv1dOperands& operands, const RunOptions& opt);

}  // namespace vorn
