// The 2x2 convolution with stride and dilation 1 between blobs packed by 8
// (AVX and AVX2 forms): per output group the bias, then the four taps of
// every input group, pixel pairs first. The weights are the packed layout
// (in 8, out 8) or, in the AVX2 form with float16 weights, the same blocks
// narrowed to float16 (512 bytes a block instead of 1024).
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Allocator;
class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel,
// tap). `transformed` is created from `allocator` (null: the default heap)
// with w 4, h num_input / 8, c num_output / 8 and elements of 64 float16
// (tap t's rows of input lane i, output lane j fastest), each narrowed by
// truncation (half_from_float); empty when that fails. num_input and
// num_output count channels and are multiples of 8.
void transform_weights_2x2_pack8_fp16(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                      Allocator* allocator);

// `top` created by the caller (padded w - 1 x h - 1, pack 8); `halves`: the
// float16 member (AVX2 form only). kFailed for a form without the member.
int conv_2x2_s1_pack8(CpuLevel form, bool halves, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias,
                      const RunOptions& opt);

}  // namespace vorn
