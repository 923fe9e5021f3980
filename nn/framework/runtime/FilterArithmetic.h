// Output sizes and 'SAME' paddings of convolution, transposed convolution
// and pooling windows, per spatial dimension. The sizes follow 32-bit
// integer arithmetic with division toward zero; a result (or a step on the
// way) that leaves 32 bits, or a stride below 1, is refused (false) rather
// than wrapped.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OperatorParams.h"

namespace drav {

// 'SAME': ceil(in / stride); else
// (in + before + after - (kernel - 1) * dilation - 1) / stride + 1.
bool CalcConvOutSize(int32_t& out, const Filter1DParams& axis, int32_t in);
// 'SAME': in * stride; else (kernel - 1) * dilation + stride * (in - 1) -
// before - after + 1, with a warning when the kernel is smaller than the
// stride.
bool CalcConvTransposeOutSize(int32_t& out, const Filter1DParams& axis, int32_t in);
// 'SAME': ceil(in / stride). Else n = in + before + after - dilation *
// (kernel - 1) - 1 and n / stride + 1, or in ceil mode q = ceil(n / stride)
// and q + 1 (no padding, or when the window at q * stride still starts
// inside the input and its leading padding), else q (when the one at
// (q - 1) * stride does); false when neither window starts there.
bool CalcPoolingOutSize(int32_t& out, const Filter1DParams& axis, bool ceilMode, int32_t in);

// The same for every dimension of a 2-D (H, W) or 3-D (D, H, W) window.
bool CalcConvOutSize(int32_t out[2], const Filter2DParams& filter, const int32_t in[2]);
bool CalcConvOutSize(int32_t out[3], const Filter3DParams& filter, const int32_t in[3]);
bool CalcConvTransposeOutSize(int32_t out[2], const Filter2DParams& filter, const int32_t in[2]);
bool CalcConvTransposeOutSize(int32_t out[3], const Filter3DParams& filter, const int32_t in[3]);
bool CalcPoolingOutSize(int32_t out[2], const Filter2DParams& filter, bool ceilMode, const int32_t in[2]);
bool CalcPoolingOutSize(int32_t out[3], const Filter3DParams& filter, bool ceilMode, const int32_t in[3]);

// Whether the output plane of `spatial` sizes `out` stays within the bound
// on what pads and strides may grow an input plane `in` to; an error line
// naming the operator `name` when not.
bool FilterPlaneFits(const char* name, int32_t spatial, const int32_t* in, const int32_t* out);

// The same for a plane of `outPlane` elements that sizes from parameters or
// data (Resize2D, CropAndResize) make from an input of `inElements`.
bool GrownPlaneFits(const char* name, int64_t inElements, int64_t outPlane);

// The 'SAME' paddings of a dimension: `out` must be ceil(in / stride); the
// total max(0, stride * (out - 1) + (kernel - 1) * dilation + 1 - in) is
// split with the odd pixel after.
bool CalcSamePadding1D(const Filter1DParams& axis, int32_t in, int32_t out, int32_t& before, int32_t& after);
// pads: top, bottom, left, right; height first.
bool CalcSamePadding2D(const Filter2DParams& filter, const int32_t in[2], const int32_t out[2], int32_t pads[4]);
// pads: front, back, top, bottom, left, right; depth first.
bool CalcSamePadding3D(const Filter3DParams& filter, const int32_t in[3], const int32_t out[3], int32_t pads[6]);
// Transposed: each `out` must be in * stride; the total is
// max(0, (kernel - 1) * dilation - stride + 1).
bool CalcSamePaddingTranspose2D(const Filter2DParams& filter, const int32_t in[2], const int32_t out[2],
                                int32_t pads[4]);

}  // namespace drav
