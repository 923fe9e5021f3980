// 3x3 stride-1 convolution of unpacked int8 blobs by minimal filtering
// F(2x2, 3x3) in integers: the kernel matrix is twice the usual one, so
// kernel and window transforms stay in 16 bits, the per-point products and
// their sums over input channels in 32 bits, and the output transform
// removes the factor 4 that doubling put in by an arithmetic shift right by
// 2. The result is the exact int32 convolution sum (modulo 2^32), which the
// int8 path then dequantizes or requantizes. A transformed 4x4 tile is
// stored column by column (position 4 * column + row).
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Mat;
class RunOptions;

// `weights`: the layer's int8 weights, output channel p, input channel q,
// kernel row r, column c at (p * num_input + q) * 9 + 3r + c.
// `transformed` is replaced by an int16 tensor from the default heap: w 16,
// h num_input, c num_output, channel p row q holding the transformed kernel
// of output p and input q (values within +-1143). Empty when it cannot be
// made. Runs on opt.thread_count threads.
void transform_weights_winograd_int8(const Mat& weights, Mat& transformed, int num_input, int num_output,
                                     const RunOptions& opt);

// `padded`: int8, pack 1, (outw + 2) x (outh + 2) x inch. `sums`: int32
// (elem_bytes 4, pack 1), created by the caller with w outw, h outh, c
// num_output; it receives the convolution sums. `transformed`: from
// transform_weights_winograd_int8 for inch inputs and num_output outputs.
// The temporaries come from opt.scratch_allocator. Returns 0;
// kEmptyTensor, with `sums` unwritten, when a temporary cannot be made;
// kFailed, with a message and nothing written, when the operands' shapes
// or element sizes do not fit together.
int conv_3x3_s1_winograd_int8(CpuLevel form, const Mat& padded, Mat& sums, const Mat& transformed,
                              const RunOptions& opt);

}  // namespace vorn
