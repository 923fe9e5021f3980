// The int8 convolution of unpacked blobs as an im2col matrix product that
// writes the layer's output itself: float32 (sum x factor + bias) or int8
// (that value times the output scale, rounded half away from zero in
// double, clamped to -127..127). The weights are interleaved anew on every
// call; nothing is kept in the layer. Dilation 1 only; the fused activation
// (none or ReLU) is left to the caller.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `padded`: int8, unpacked (w padded width, c input channels). `top`:
// created by the caller, unpacked, w outw, h outh, c output channels;
// float32 for the dequantizing kernel, int8 for the requantizing one; every
// element is written. `weights`: the loaded int8 weights, (output channel x
// input channels + input channel) x kernel area + tap. `bias`: float32, one
// value per output channel, or empty for none. `scales`: float32;
// dequantizing, one factor per output channel; requantizing, per output
// channel the factor and then the output scale (the caller releases it after
// the call). `form` picks the bodies (SSE2; AVX and AVX2
// share theirs). Result 0; kEmptyTensor, with `top` unwritten, when a
// scratch tensor cannot be made; kFailed, before anything is written, when
// the operands do not fit (element sizes, packs, extents, weights or bias
// too short).
int conv_im2col_gemm_int8_dequant(CpuLevel form, const Mat& padded, Mat& top, const Mat& weights, int kernel_w,
                                  int kernel_h, int stride_x, int stride_y, const Mat& bias, const Mat& scales,
                                  const RunOptions& opt);
int conv_im2col_gemm_int8_requant(CpuLevel form, const Mat& padded, Mat& top, const Mat& weights, int kernel_w,
                                  int kernel_h, int stride_x, int stride_y, const Mat& bias, const Mat& scales,
                                  const RunOptions& opt);

}  // namespace vorn
