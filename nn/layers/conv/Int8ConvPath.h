// The int8 path of the convolution layer's CPU forms, taken when int8
// inference is on and the weights are int8: the preparation of the int8
// weight arrangements, and a forward that quantizes a float input with the
// layer's input scale (an int8 input as it is), pads it, sums the integer
// products into an int32 accumulator tensor with the kernel its table picks
// and turns the sums into the output: float32 (dequantized, bias, fused
// activation) up to int8_mode 100, int8 (requantized with the output
// scale, bias and activation fused) above.
#pragma once

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

class Convolution;
class Layer;
class Mat;
class RunOptions;

// Prepares the int8 weight arrangements after releasing those of an earlier
// preparation: with packing on and either pack above 1, the int8 packed
// layout of the layer's pack pair into `packed` (for 8 to 4 as the matrix
// products' byte tensor when a 1x1 stride 1 or 2 layer or the GEMM flag
// makes them the layer's kernels; the same bytes); otherwise, for a layer
// the int8 Winograd kernel serves, its transformed weights into
// `winograd`. kEmptyTensor when an arrangement cannot be made.
int create_pipeline_int8(const Convolution& layer, Mat& packed, Mat& winograd, const RunOptions& opt);

// The row of the int8 table for the layer's shape, the quantized input's
// pack, the accumulator pack, the fused activation, int8_mode and the
// options' kernel flags; and the direct kernel of the pack pair (the tests'
// switch compares every row with it).
ConvKernel choose_int8_kernel(const ConvGeometry& g, int in_pack, int acc_pack, int activation_kind, int int8_mode,
                              const RunOptions& opt);
ConvKernel int8_direct_kernel_for(int in_pack, int acc_pack);

// The pack of the int8 path's output for `num_output` channels: 1 with
// packing off; else 4 (a multiple of 4) for float32 output, 8 (a multiple
// of 8) for int8 output (int8_mode above 100), otherwise 1.
int int8_output_pack(int num_output, int int8_mode, const RunOptions& opt);

// The arrangements create_pipeline_int8 made.
struct Int8PreparedWeights {
  const Mat& packed;
  const Mat& winograd;
};

// The forward. `direct_only` runs the direct kernel of the pack pair
// whatever the table says; `activation_layer` is the form's fused
// activation layer (null: none); `ran` receives the kernel that ran (none
// when the forward stops before one). 0; kFailed, with a message, for an
// input whose channels or pack the prepared weights do not serve;
// kEmptyTensor when a tensor cannot be made (before anything is written to
// it); the failing result of the quantization, the kernel, the
// dequantization, requantization or activation run otherwise.
int forward_int8(CpuLevel form, const Convolution& layer, const Int8PreparedWeights& prepared, bool direct_only,
                 const Layer* activation_layer, const Mat& bottom, Mat& top, const RunOptions& opt, ConvKernel& ran);

}  // namespace vorn
