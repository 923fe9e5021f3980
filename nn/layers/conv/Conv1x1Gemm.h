// The 1x1 convolution with dilation 1 and stride 1 or 2, input and output
// packed alike by 4 or 8, as a matrix product: runs of pixels in parallel,
// each multiplied in register tiles by the weights laid out once by
// create_pipeline, straight from the packed input. Stride 2 first copies
// every second pixel of every second row into a shrunk input.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel).
// `transformed`: w 1, h num_input, one channel for each pair of output
// groups (pack outputs a group), elements of 2 * pack values: in channel p
// the element of input channel c holds the weights to group 2p, then those
// to group 2p + 1. The last group of an odd count fills the first half of
// its channel, pack values per input channel. float32, or at pack 8 with
// `halves` float16 narrowed by truncation (half_from_float). Default heap;
// empty when that fails.
void transform_weights_1x1(const Mat& weights, Mat& transformed, int num_input, int num_output, int pack, bool halves);

// `padded` and `top` packed alike; `top` created by the caller. `halves`:
// the float16 member (AVX2 form only). kEmptyTensor, before any output is
// written, when the shrunk input cannot be made from the scratch allocator;
// kFailed when the form has no such member.
int conv_1x1_gemm(CpuLevel form, int stride, bool halves, const Mat& padded, Mat& top, const Mat& transformed,
                  const Mat& bias, const RunOptions& opt);

}  // namespace vorn
