// 3x3 stride-1 convolution of blobs packed by 8 (AVX and AVX2 forms) by
// minimal filtering F(6x6, 3x3): 6x6 output tiles from 8x8 input windows,
// kernels and windows transformed into 64 points where the convolution
// becomes one matrix product per point over the input channels, taken over
// groups of up to 12 tiles. A transformed tile is stored column by column
// (position 8 * column + row).
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel,
// 3x3 tap); both counts multiples of 8. `transformed` is created on the
// default heap (w num_input / 8, h 64, c num_output / 8, 8x8 blocks with
// the output lane fastest); empty when it or the transient tensor of the
// transform cannot be made.
void transform_weights_winograd_pack8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      const RunOptions& opt);

// `top` is created by the caller (outw x outh x num_output / 8, pack 8);
// `bias` may be empty. kEmptyTensor, before any output is written, when a
// temporary (from the scratch allocator) cannot be made; kFailed in a form
// without the kernel (SSE2).
int conv_3x3_s1_winograd_pack8(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                               const RunOptions& opt);

}  // namespace vorn
