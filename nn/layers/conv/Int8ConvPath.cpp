#include "nn/layers/conv/Int8ConvPath.h"

#include <vector>

#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/Int8DirectConvolution.h"
#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// The packs create_pipeline_int8 lays the weights out for.
int int8_weight_in_pack(int num_input, const RunOptions& opt) {
  return opt.enable_packed_layout && num_input % 8 == 0 ? 8 : 1;
}
int int8_accumulator_pack(int num_output, const RunOptions& opt) {
  return opt.enable_packed_layout && num_output % 4 == 0 ? 4 : 1;
}

bool int8_packed_layout_fits(const Mat& packed, int maxk, int num_input, int num_output, int in_pack, int acc_pack) {
  return !packed.is_empty() && packed.ndims == 3 && packed.w == maxk && packed.h == num_input / in_pack &&
         packed.c == num_output / acc_pack && packed.elem_bytes == static_cast<size_t>(in_pack) * acc_pack &&
         packed.pack_count == in_pack * acc_pack;
}

// factor[oc] = 1 / (weight scale x input scale), the product formed first;
// 0 for a zero weight scale (a NaN one takes the division).
void fill_dequantize_factors(const Convolution& layer, float* factors) {
  const float* weight_scales = static_cast<const float*>(layer.weight_scales.data);
  const float input_scale = static_cast<const float*>(layer.input_scales.data)[0];
  for (int oc = 0; oc < layer.output_channels; ++oc) {
    const float ws = weight_scales[oc];
    factors[oc] = ws == 0.f ? 0.f : 1.f / (ws * input_scale);
  }
}

void run_int8_kernel(CpuLevel form, ConvKernel kernel, const Int8DirectOperands& o, const RunOptions& opt) {
  switch (kernel) {
    case ConvKernel::direct_pack8to4_int8: conv_direct_pack8to4_int8(form, o, opt); break;
    case ConvKernel::direct_pack8to1_int8: conv_direct_pack8to1_int8(form, o, opt); break;
    case ConvKernel::direct_pack1to4_int8: conv_direct_pack1to4_int8(form, o, opt); break;
    default: conv_direct_int8(form, o, opt); break;
  }
}

}  // namespace

int create_pipeline_int8(const Convolution& layer, Mat& packed, Mat& winograd, const RunOptions& opt) {
  packed.release();
  winograd.release();
  const int maxk = layer.kernel_area();
  const int num_input = layer.num_input();
  const int num_output = layer.output_channels;
  const int in_pack = int8_weight_in_pack(num_input, opt);
  const int out_pack = int8_accumulator_pack(num_output, opt);
  // Pack 1 to pack 1 reads the loaded weights.
  if (in_pack == 1 && out_pack == 1) return 0;
  build_int8_packed_weights(layer.weights, maxk, num_input, num_output, in_pack, out_pack, packed);
  return packed.is_empty() ? kEmptyTensor : 0;
}

ConvKernel int8_direct_kernel_for(int in_pack, int acc_pack) {
  if (in_pack == 8) return acc_pack == 4 ? ConvKernel::direct_pack8to4_int8 : ConvKernel::direct_pack8to1_int8;
  return acc_pack == 4 ? ConvKernel::direct_pack1to4_int8 : ConvKernel::direct_int8;
}

ConvKernel choose_int8_kernel(const ConvGeometry&, int in_pack, int acc_pack) {
  // The rows of the matrix-product and Winograd kernels run the direct
  // kernel of their pack pair until this build has them: pack 8 to 4 1x1 s1,
  // 1x1 s2 and, with the GEMM flag, any kernel; pack 1 to 1 3x3 s1 with the
  // Winograd flag and more than 15 channels each way; pack 1 to 1 with the
  // GEMM flag, dilation 1 and activation none or ReLU.
  return int8_direct_kernel_for(in_pack, acc_pack);
}

int int8_output_pack(int num_output, int int8_mode, const RunOptions& opt) {
  if (!opt.enable_packed_layout) return 1;
  if (int8_mode <= 100) return num_output % 4 == 0 ? 4 : 1;
  return num_output % 8 == 0 ? 8 : 1;
}

int forward_int8(CpuLevel form, const Convolution& layer, const Mat& packed, bool direct_only,
                 const Layer* activation_layer, const Mat& bottom, Mat& top, const RunOptions& opt, ConvKernel& ran) {
  ran = ConvKernel::none;
  const int num_output = layer.output_channels;
  // 1. Quantize a float input; an int8 one is used as it is.
  const size_t elembits = bottom.pack_count == 0 ? 0 : bottom.elem_bytes * 8 / static_cast<size_t>(bottom.pack_count);
  Mat quantized = bottom;
  if (elembits != 8) {
    RunOptions scratch_opt = opt;
    scratch_opt.tensor_allocator = opt.scratch_allocator;
    const int result = quantize_tensor(bottom, quantized, layer.input_scales, scratch_opt);
    if (result != 0) return result;
    if (quantized.is_empty()) return kEmptyTensor;
  }
  const int in_pack = quantized.pack_count;
  if ((in_pack != 1 && in_pack != 8) || quantized.elem_bytes != static_cast<size_t>(in_pack)) {
    diagnostic("Convolution's int8 path takes int8 blobs packed by 1 or 8, not %zu-byte elements packed by %d",
               quantized.elem_bytes, in_pack);
    return kFailed;
  }
  int result = conv_check_input_channels(layer, quantized);
  if (result != 0) return result;

  // 2. Pad (the layer's border, on the int8 tensor).
  Mat padded;
  layer.pad_input(quantized, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;

  // 3.-6. Shapes, output and accumulators.
  int outw = 0, outh = 0;
  result = conv_output_size(layer, padded, layer.kernel_width, layer.kernel_height, outw, outh);
  if (result != 0) return result;
  const int num_input = padded.c * in_pack;
  const int acc_pack = int8_accumulator_pack(num_output, opt);
  const ConvGeometry g = ConvGeometry::of(layer);
  const ConvKernel kernel =
      direct_only ? int8_direct_kernel_for(in_pack, acc_pack) : choose_int8_kernel(g, in_pack, acc_pack);
  const bool loaded_weights = kernel == ConvKernel::direct_int8;
  const Mat& weights = loaded_weights ? layer.weights : packed;
  const bool fits =
      loaded_weights ? layer.weights.elem_bytes == 1 && layer.weights.w >= layer.weight_count
                     : int8_packed_layout_fits(packed, layer.kernel_area(), num_input, num_output, in_pack, acc_pack);
  if (!fits) {
    diagnostic(
        "Convolution: %s finds no int8 weights prepared for input packed by %d and sums packed by %d; "
        "create_pipeline and forward must run with the same packing option",
        conv_kernel_name(kernel), in_pack, acc_pack);
    return kFailed;
  }

  const bool int8_output = layer.int8_mode > 100;
  const int out_pack = int8_output_pack(num_output, layer.int8_mode, opt);
  const size_t out_elem = int8_output ? static_cast<size_t>(out_pack) : 4u * out_pack;
  top.create(outw, outh, num_output / out_pack, out_elem, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  Mat sums;
  sums.create(outw, outh, num_output / acc_pack, 4u * acc_pack, acc_pack, opt.scratch_allocator);
  if (sums.is_empty()) return kEmptyTensor;
  Mat factors(num_output, 4u, nullptr);
  if (factors.is_empty()) return kEmptyTensor;

  // 7. The integer sums.
  ran = kernel;
  const std::vector<int> offsets =
      kernel_tap_offsets(layer.kernel_width, layer.kernel_height, layer.dilation_x, layer.dilation_y, padded.w);
  run_int8_kernel(form, kernel, {padded, sums, weights, offsets, layer.stride_x, layer.stride_y}, opt);

  // 8. Float or int8 output.
  fill_dequantize_factors(layer, static_cast<float*>(factors.data));
  const Mat no_bias;
  const Mat& bias = layer.has_bias != 0 ? layer.bias : no_bias;
  if (int8_output) {
    // The requantization applies the activation itself.
    return requantize_tensor(sums, top, factors, layer.output_scales, bias, layer.activation_kind,
                             layer.activation_args, opt);
  }
  result = dequantize_tensor(sums, top, factors, bias, opt);
  if (result != 0) return result;
  return activation_layer != nullptr ? activation_layer->forward_in_place(top, opt) : 0;
}

}  // namespace vorn
