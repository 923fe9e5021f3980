// The 3x3 convolution with stride and dilation 1 from an input packed by 8
// to an unpacked output (AVX and AVX2 forms): per output channel the bias,
// then one horizontally reduced sum per input group, read from the packed
// weight layout (in 8, out 1).
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `top` created by the caller (padded w - 2 x h - 2 x output channels,
// pack 1). kFailed for a form without the kernel (SSE2).
int conv_3x3_s1_pack8to1(CpuLevel form, const Mat& padded, Mat& top, const Mat& packed_weights, const Mat& bias,
                         const RunOptions& opt);

}  // namespace vorn
