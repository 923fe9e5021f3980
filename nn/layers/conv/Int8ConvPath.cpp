#include "nn/layers/conv/Int8ConvPath.h"

#include <vector>

#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/Int8DirectConvolution.h"
#include "nn/layers/conv/Int8GemmPack1.h"
#include "nn/layers/conv/Int8GemmPack8to4.h"
#include "nn/layers/conv/WinogradInt8.h"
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

bool int8_tensor_is(const Mat& m, int w, int h, int c, size_t elem_bytes, int pack) {
  return !m.is_empty() && m.ndims == 3 && m.w == w && m.h == h && m.c == c && m.elem_bytes == elem_bytes &&
         m.pack_count == pack;
}

// The packed layout in blocks, or for 8 to 4 the same bytes one to an
// element as the matrix products' transform leaves them.
bool int8_packed_layout_fits(const Mat& packed, int maxk, int num_input, int num_output, int in_pack, int acc_pack) {
  const int block = in_pack * acc_pack;
  const int h = num_input / in_pack;
  const int c = num_output / acc_pack;
  if (int8_tensor_is(packed, maxk, h, c, static_cast<size_t>(block), block)) return true;
  return in_pack == 8 && acc_pack == 4 && int8_tensor_is(packed, block * maxk, h, c, 1u, 1);
}

// Kernels on pack 1 blobs that read the weights as loaded.
bool reads_loaded_int8_weights(ConvKernel kernel) {
  return kernel == ConvKernel::direct_int8 || kernel == ConvKernel::im2col_gemm_int8_dequant ||
         kernel == ConvKernel::im2col_gemm_int8_requant;
}

// The pack 1 matrix products write the output themselves.
bool writes_output_itself(ConvKernel kernel) {
  return kernel == ConvKernel::im2col_gemm_int8_dequant || kernel == ConvKernel::im2col_gemm_int8_requant;
}

bool int8_winograd_serves(const ConvGeometry& g, const RunOptions& opt) {
  return opt.enable_winograd_conv && g.is(3, 1) && g.num_input > 15 && g.num_output > 15;
}

// The arrangement `kernel` reads and whether it is there for these packs.
const Mat& int8_weights_read_by(ConvKernel kernel, const Convolution& layer, const Int8PreparedWeights& prepared) {
  if (reads_loaded_int8_weights(kernel)) return layer.weights;
  return kernel == ConvKernel::winograd_int8 ? prepared.winograd : prepared.packed;
}
bool int8_weights_fit(ConvKernel kernel, const Convolution& layer, const Mat& weights, int num_input, int in_pack,
                      int acc_pack) {
  const int num_output = layer.output_channels;
  if (reads_loaded_int8_weights(kernel)) return weights.elem_bytes == 1 && weights.w >= layer.weight_count;
  if (kernel == ConvKernel::winograd_int8) return int8_tensor_is(weights, 16, num_input, num_output, 2u, 1);
  return int8_packed_layout_fits(weights, layer.kernel_area(), num_input, num_output, in_pack, acc_pack);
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

// The kernels that leave int32 sums; 0 or the kernel's failing result.
int run_int8_kernel(CpuLevel form, ConvKernel kernel, const Convolution& layer, const Int8DirectOperands& o,
                    const RunOptions& opt) {
  switch (kernel) {
    case ConvKernel::conv1x1_s1_pack8to4_int8: return conv_1x1_s1_pack8to4_int8(form, o.padded, o.sums, o.weights, opt);
    case ConvKernel::conv1x1_s2_pack8to4_int8: return conv_1x1_s2_pack8to4_int8(form, o.padded, o.sums, o.weights, opt);
    case ConvKernel::im2col_gemm_pack8to4_int8:
      return conv_im2col_gemm_pack8to4_int8(form, o.padded, o.sums, o.weights, layer.kernel_width, layer.kernel_height,
                                            layer.dilation_x, layer.dilation_y, layer.stride_x, layer.stride_y, opt);
    case ConvKernel::winograd_int8: return conv_3x3_s1_winograd_int8(form, o.padded, o.sums, o.weights, opt);
    case ConvKernel::direct_pack8to4_int8: conv_direct_pack8to4_int8(form, o, opt); return 0;
    case ConvKernel::direct_pack8to1_int8: conv_direct_pack8to1_int8(form, o, opt); return 0;
    case ConvKernel::direct_pack1to4_int8: conv_direct_pack1to4_int8(form, o, opt); return 0;
    default: conv_direct_int8(form, o, opt); return 0;
  }
}

}  // namespace

int create_pipeline_int8(const Convolution& layer, Mat& packed, Mat& winograd, const RunOptions& opt) {
  packed.release();
  winograd.release();
  const ConvGeometry g = ConvGeometry::of(layer);
  const int num_input = g.num_input;
  const int num_output = g.num_output;
  const int in_pack = int8_weight_in_pack(num_input, opt);
  const int out_pack = int8_accumulator_pack(num_output, opt);
  if (in_pack == 1 && out_pack == 1) {
    // Pack 1 to pack 1 reads the loaded weights, or the Winograd domain.
    if (!int8_winograd_serves(g, opt)) return 0;
    transform_weights_winograd_int8(layer.weights, winograd, num_input, num_output, opt);
    return winograd.is_empty() ? kEmptyTensor : 0;
  }
  const bool one_by_one = g.is(1, 1) || g.is(1, 2);
  if (in_pack == 8 && out_pack == 4 && (one_by_one || opt.enable_gemm_conv)) {
    // The matrix products' byte tensor holds the packed layout's bytes, so
    // it stands in for it (the direct kernel under the tests' switch too).
    transform_weights_gemm_pack8to4_int8(layer.weights, packed, num_input, num_output,
                                         one_by_one ? 1 : layer.kernel_width, one_by_one ? 1 : layer.kernel_height);
  } else {
    build_int8_packed_weights(layer.weights, layer.kernel_area(), num_input, num_output, in_pack, out_pack, packed);
  }
  return packed.is_empty() ? kEmptyTensor : 0;
}

ConvKernel int8_direct_kernel_for(int in_pack, int acc_pack) {
  if (in_pack == 8) return acc_pack == 4 ? ConvKernel::direct_pack8to4_int8 : ConvKernel::direct_pack8to1_int8;
  return acc_pack == 4 ? ConvKernel::direct_pack1to4_int8 : ConvKernel::direct_int8;
}

ConvKernel choose_int8_kernel(const ConvGeometry& g, int in_pack, int acc_pack, int activation_kind, int int8_mode,
                              const RunOptions& opt) {
  if (in_pack == 8 && acc_pack == 4) {
    if (g.is(1, 1)) return ConvKernel::conv1x1_s1_pack8to4_int8;
    if (g.is(1, 2)) return ConvKernel::conv1x1_s2_pack8to4_int8;
    if (opt.enable_gemm_conv) return ConvKernel::im2col_gemm_pack8to4_int8;
  }
  if (in_pack == 1 && acc_pack == 1) {
    if (int8_winograd_serves(g, opt)) return ConvKernel::winograd_int8;
    // The fused products apply no activation; the activation layer run
    // after them handles none and ReLU only.
    if (opt.enable_gemm_conv && g.dilation_x == 1 && g.dilation_y == 1 &&
        (activation_kind == 0 || activation_kind == 1))
      return int8_mode > 100 ? ConvKernel::im2col_gemm_int8_requant : ConvKernel::im2col_gemm_int8_dequant;
  }
  return int8_direct_kernel_for(in_pack, acc_pack);
}

int int8_output_pack(int num_output, int int8_mode, const RunOptions& opt) {
  if (!opt.enable_packed_layout) return 1;
  if (int8_mode <= 100) return num_output % 4 == 0 ? 4 : 1;
  return num_output % 8 == 0 ? 8 : 1;
}

int forward_int8(CpuLevel form, const Convolution& layer, const Int8PreparedWeights& prepared, bool direct_only,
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
  const ConvKernel kernel = direct_only
                                ? int8_direct_kernel_for(in_pack, acc_pack)
                                : choose_int8_kernel(g, in_pack, acc_pack, layer.activation_kind, layer.int8_mode, opt);
  const Mat& weights = int8_weights_read_by(kernel, layer, prepared);
  if (!int8_weights_fit(kernel, layer, weights, num_input, in_pack, acc_pack)) {
    diagnostic(
        "Convolution: %s finds no int8 weights prepared for input packed by %d and sums packed by %d; "
        "create_pipeline and forward must run with the same packing and kernel options",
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
  const Mat no_bias;
  const Mat& bias = layer.has_bias != 0 ? layer.bias : no_bias;
  ran = kernel;

  if (writes_output_itself(kernel)) {
    // 9. The pack 1 matrix products dequantize or requantize as they write
    // top: per channel the factor, and for int8 output the output scale
    // beside it. The sums above stay unread.
    const int per_channel = int8_output ? 2 : 1;
    Mat scales(num_output * per_channel, 4u, opt.scratch_allocator);
    if (scales.is_empty()) return kEmptyTensor;
    float* values = static_cast<float*>(scales.data);
    fill_dequantize_factors(layer, values);
    if (int8_output) {
      // Spread in place from the end, where no unread factor lies.
      const float output_scale = static_cast<const float*>(layer.output_scales.data)[0];
      for (int oc = num_output - 1; oc >= 0; --oc) {
        values[oc * 2] = values[oc];
        values[oc * 2 + 1] = output_scale;
      }
    }
    result = int8_output
                 ? conv_im2col_gemm_int8_requant(form, padded, top, weights, layer.kernel_width, layer.kernel_height,
                                                 layer.stride_x, layer.stride_y, bias, scales, opt)
                 : conv_im2col_gemm_int8_dequant(form, padded, top, weights, layer.kernel_width, layer.kernel_height,
                                                 layer.stride_x, layer.stride_y, bias, scales, opt);
    if (result != 0) return result;
    // None or ReLU, which also runs on int8 values.
    return activation_layer != nullptr ? activation_layer->forward_in_place(top, opt) : 0;
  }

  Mat factors(num_output, 4u, nullptr);
  if (factors.is_empty()) return kEmptyTensor;

  // 7. The integer sums.
  const std::vector<int> offsets =
      kernel_tap_offsets(layer.kernel_width, layer.kernel_height, layer.dilation_x, layer.dilation_y, padded.w);
  result = run_int8_kernel(form, kernel, layer, {padded, sums, weights, offsets, layer.stride_x, layer.stride_y}, opt);
  if (result != 0) return result;

  // 8. Float or int8 output.
  fill_dequantize_factors(layer, static_cast<float*>(factors.data));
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
