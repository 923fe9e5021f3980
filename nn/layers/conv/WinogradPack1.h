// 3x3 stride-1 convolution of unpacked blobs by minimal filtering
// F(2x2, 3x3): 2x2 output tiles from 4x4 input windows, kernels and windows
// transformed into 16 points where the convolution becomes one product per
// point over the input channels. A transformed tile is stored column by
// column (position 4 * column + row).
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel,
// 3x3 tap). `transformed` is created on the default heap (w 16, h
// num_input, c num_output); empty when that fails.
void transform_weights_winograd_pack1(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      const RunOptions& opt);

// `top` is created by the caller (outw x outh x num_output, pack 1); `bias`
// may be empty. kEmptyTensor, before any output is written, when a
// temporary cannot be made.
int conv_3x3_s1_winograd_pack1(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                               const RunOptions& opt);

}  // namespace vorn
