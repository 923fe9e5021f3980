// Runs one kernel of the convolution forms' dispatch tables on a padded
// input, with the weight arrangement that kernel reads.
#pragma once

#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Convolution;
class Mat;
class RunOptions;

struct ConvKernelOperands {
  const Mat& padded;
  Mat& top;  // created by the caller with the output's packs
  const Mat& weights;
  const std::vector<int>& tap_offsets;
  const Convolution& layer;
};

// 0; kEmptyTensor when a scratch tensor of the kernel cannot be made (the
// output is then unwritten); kFailed for a kernel the form lacks.
int run_conv_kernel(CpuLevel form, ConvKernel kernel, const ConvKernelOperands& operands, const RunOptions& opt);

// True when `weights` has the shape, element size and pack of the
// arrangement for these packs (a 1x1 layout of float16 against float32,
// a packed layout for other packs and so on fail it).
bool arrangement_fits(ConvArrangement arrangement, const Mat& weights, CpuLevel form, const ConvGeometry& g,
                      int in_pack, int out_pack);

}  // namespace vorn
