// Convolution of unpacked blobs as a matrix product: the padded input
// expanded into a matrix of (input channel, tap) rows by output-pixel
// columns (im2col), its columns regrouped into blocks of 4 (SSE2) or 8
// (AVX, AVX2), multiplied by the weights rearranged once into blocks of
// output channels. Any kernel size and stride, dilation 1.
#pragma once

#include <cstdint>

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

// The im2col and packed matrices together stay under this many bytes: the
// output is made in bands of rows that fit (one row at least).
inline constexpr int64_t kIm2colScratchBytes = 64 << 20;

class Mat;
class RunOptions;

// `weights`: the loaded float32 weights (output channel, input channel,
// tap). `transformed` is created on the default heap: w = B x maxk,
// h = inch, c = the blocks of output channels (SSE2 outch / 4 + outch % 4;
// AVX outch / 8 + (outch % 8) / 4 + outch % 4); empty when that fails.
void transform_weights_im2col_gemm(CpuLevel form, const Mat& weights, Mat& transformed, int inch, int outch, int maxk);

// `top` is created by the caller (outw x outh x outch, pack 1); `bias` may
// be empty. kEmptyTensor, before any output is written, when the im2col or
// the packed input matrix of one band cannot be made from the scratch
// allocator.
int conv_im2col_gemm(CpuLevel form, const Mat& padded, Mat& top, const Mat& transformed, const Mat& bias, int kernel_w,
                     int kernel_h, int stride_x, int stride_y, const RunOptions& opt);

}  // namespace vorn
