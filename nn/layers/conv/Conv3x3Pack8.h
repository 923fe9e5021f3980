// The 3x3 convolution with stride and dilation 1 from an input packed by 8
// to an output packed by 8 (AVX and AVX2 forms), for layers with fewer than
// 16 input or output channels, read from the packed weight layout (in 8,
// out 8). Each output pixel sums the even input lanes onto its running
// value and the odd ones apart, then adds the two; the bias is added here,
// the activation runs after.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `top` created by the caller (padded w - 2 x h - 2 x output groups, pack
// 8); `bias` may be empty. kFailed for a form without the kernel (SSE2).
int conv_3x3_s1_pack8(CpuLevel form, const Mat& padded, Mat& top, const Mat& packed_weights, const Mat& bias,
                      const RunOptions& opt);

}  // namespace vorn
