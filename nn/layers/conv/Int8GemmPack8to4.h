// The int8 convolution as a matrix product from an input packed by 8 to
// int32 accumulators packed by 4: every output pixel gets one column
// holding its receptive field (the padded input itself for 1x1 stride 1,
// every second pixel of every second row for 1x1 stride 2, a full im2col
// tensor otherwise), and one product routine multiplies the weight rows of
// each output group with these columns. The sums are raw int32 results
// modulo 2^32; the caller dequantizes or requantizes them.
//
// Weights: the 8 to 4 int8 packed layout (channel p = output channels
// 4p..4p+3; per input group q, per tap k, 32 bytes, byte 8i + j = weight of
// output channel 4p + i, input channel 8q + j) either as the packed tensor
// (elements of 32 bytes) or as the plain byte tensor that
// transform_weights_gemm_pack8to4_int8 makes: the bytes are the same.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the loaded int8 weights, (output channel x num_input + input
// channel) x kernel_w x kernel_h + tap. `transformed` is created from the
// default heap: w 32 x kernel area, h num_input / 8, c num_output / 4, one
// byte per element; empty when that fails.
void transform_weights_gemm_pack8to4_int8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                          int kernel_w, int kernel_h);

// The entry kernels. `padded`: int8 packed by 8 (w padded width, c input
// groups). `accumulators`: int32 packed by 4, created by the caller (w
// outw, h outh, c output groups); every element is written. `form` picks
// the body (SSE2; AVX and AVX2 share theirs). Result 0; kEmptyTensor, with
// the accumulators unwritten, when a scratch tensor cannot be made;
// kFailed, before anything is written, when the operands' packs or extents
// do not fit (weights too short for the groups, taps and outputs).
int conv_1x1_s1_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt);
int conv_1x1_s2_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt);
int conv_im2col_gemm_pack8to4_int8(CpuLevel form, const Mat& padded, Mat& accumulators, const Mat& weights,
                                   int kernel_w, int kernel_h, int dilation_x, int dilation_y, int stride_x,
                                   int stride_y, const RunOptions& opt);

// The product all three run: `columns` is int8 packed by 8 with w output
// pixels, h taps, c input groups (element (n, k) of channel q: the 8 input
// channels of group q that tap k of pixel n reads). Results as above.
int im2col_gemm_pack8to4_int8(CpuLevel form, const Mat& columns, Mat& accumulators, const Mat& weights,
                              const RunOptions& opt);

}  // namespace vorn
