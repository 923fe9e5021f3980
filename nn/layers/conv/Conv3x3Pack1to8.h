// The 3x3 convolution with dilation 1 and stride 1 or 2 from an unpacked
// input (first layers with few channels) to an output packed by 8 (AVX and
// AVX2 forms), read from the packed weight layout (in 1, out 8). Groups of
// 8 output channels are computed in pairs, an odd last group alone; the
// bias is added here, the activation runs after.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `top` created by the caller (pack 8, the padded input's output size for
// `stride`); `bias` may be empty. kFailed for a form without the kernels
// (SSE2).
int conv_3x3_pack1to8(CpuLevel form, int stride, const Mat& padded, Mat& top, const Mat& packed_weights,
                      const Mat& bias, const RunOptions& opt);

}  // namespace vorn
