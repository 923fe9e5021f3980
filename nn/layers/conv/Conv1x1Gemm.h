// The 1x1 convolution with dilation 1 and stride 1 or 2, input and output
// packed alike by 4 or 8, as a matrix product: the pixels copied into
// blocks (12, 8, 4, 2, 1 pixels at pack 8; 4, 2, 1 at pack 4), each block
// multiplied by the weights of one output group laid out once by
// create_pipeline. Stride 2 first copies every second pixel of every
// second row into a shrunk input.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel).
// `transformed`: w 1, h num_input / pack, c num_output / pack, elements of
// pack x pack values, value k * pack + j the weight from input channel
// pack * g + k to output channel pack * o + j; float32, or at pack 8 with
// `halves` float16 narrowed by truncation (half_from_float). Default heap;
// empty when that fails.
void transform_weights_1x1(const Mat& weights, Mat& transformed, int num_input, int num_output, int pack, bool halves);

// `padded` and `top` packed alike; `top` created by the caller. `halves`:
// the float16 member (AVX2 form only). kEmptyTensor, before any output is
// written, when the blocked or the shrunk input cannot be made from the
// scratch allocator; kFailed when the form has no such member.
int conv_1x1_gemm(CpuLevel form, int stride, bool halves, const Mat& padded, Mat& top, const Mat& transformed,
                  const Mat& bias, const RunOptions& opt);

}  // namespace vorn
