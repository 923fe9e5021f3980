/*
 * Computes grouped convolutions along one axis, in float32, on signals that store one channel per
 * row. Parameters are read and checked first, then the weights are loaded, and a run takes its
 * kernel either from those or from an input blob. Both ways meet in run_float, which pads the
 * signal, works out the output length and tap offsets, and calls the same grouped float loop as
 * the two-dimensional layer. Row count stands for channels throughout, so the group checks look at
 * h where the two-dimensional code looks at c.
 */
#include "nn/layers/depthwise/ConvolutionDepthWise1D.h"

#include <cstdint>

#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/GroupedChecks.h"
#include "nn/layers/depthwise/GroupedConvolution.h"

namespace vorn {

namespace {

constexpr const char* kDepthwise1dLayer = "ConvolutionDepthWise1D";

// One row per channel: an unpacked float32 blob of one or two dimensions.
bool depthwise_signal_fits(const Mat& m, const char* what) {
  // Elements must be single floats because run_float steps through the rows in units of one value.
  if (!m.is_empty() && m.pack_count == 1 && m.elem_bytes == 4 && (m.ndims == 1 || m.ndims == 2)) return true;
  diagnostic("%s %s takes unpacked two-dimensional float32 signals, not %d-D with %zu-byte elements packed by %d",
             kDepthwise1dLayer, what, m.ndims, m.elem_bytes, m.pack_count);
  return false;
}

}  // namespace

ConvolutionDepthWise1D::ConvolutionDepthWise1D()
    : output_channels(0),
      kernel_w(0),
      dilation_w(1),
      stride_w(1),
      pad_left(0),
      pad_right(0),
      pad_fill_value(0.f),
      bias_present(0),
      weight_count(0),
      group_count(1),
      activation_kind(0),
      weights_from_inputs(0) {
  // Starting values for stored weights; load_param clears single_io when the kernel is an input
  // blob.
  single_io = true;
  can_run_in_place = false;
}

// The ids are those of the two-dimensional layer without the ones for height and int8 scales.
// Checks run from the general to the specific, so that later ones can divide by values already
// known to be positive.
int ConvolutionDepthWise1D::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_w = pd.get_int(1, 0);
  dilation_w = pd.get_int(2, 1);
  stride_w = pd.get_int(3, 1);
  pad_left = pd.get_int(4, 0);
  // Must follow the read of pad_left, which is its default: id 4 set to 2 with id 15 absent pads
  // both ends alike.
  pad_right = pd.get_int(15, pad_left);
  pad_fill_value = pd.get_float(18, 0.f);
  bias_present = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  group_count = pd.get_int(7, 1);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());
  weights_from_inputs = pd.get_int(19, 0);
  if (weights_from_inputs != 0) single_io = false;

  int result = check_group_params(kDepthwise1dLayer, group_count, output_channels);
  if (result != 0) return result;
  const int steps[2] = {stride_w, dilation_w};
  result = check_at_least_one(kDepthwise1dLayer, "stride and dilation", steps, 2);
  if (result != 0) return result;
  const int geometry[4] = {stride_w, dilation_w, pad_left, pad_right};
  result = check_window_geometry(kDepthwise1dLayer, "stride, dilation and pads", geometry, 4);
  if (result != 0) return result;
  // Kernel length and output rows of a kernel blob are known only at run time, and forward_multi
  // checks them there.
  if (weights_from_inputs == 0) {
    const int sizes[2] = {output_channels, kernel_w};
    result = check_at_least_one(kDepthwise1dLayer, "output channels and kernel length", sizes, 2);
    if (result == 0) result = check_kernel_extent(kDepthwise1dLayer, dilated_extent(kernel_w, dilation_w));
    if (result != 0) return result;
    // Formed in 64 bits to avoid int overflow. With 6 output rows and 5 taps it is 30, so 60
    // weights mean two input rows per group, while 45 are refused.
    const int64_t per_input = static_cast<int64_t>(output_channels) * kernel_w;
    if (weight_count < 1 || weight_count % per_input != 0) {
      diagnostic("%s weight_count %d is not a positive multiple of output channels x kernel length (%lld)",
                 kDepthwise1dLayer, weight_count, static_cast<long long>(per_input));
      return kFailed;
    }
  }
  return check_fused_activation_args(kDepthwise1dLayer, activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

int ConvolutionDepthWise1D::load_model(const ModelBin& mb) {
  // Also with kernels from inputs: the weight file still holds the weights.
  return load_grouped_weights(kDepthwise1dLayer, mb, weight_count, bias_present, output_channels, false, weights, bias);
}

// Checks that the stored weights suit this signal before any pointer is handed on: the rows must
// split into the groups, and the weight count must match the rows per group that result. Padding
// is left to run_float.
int ConvolutionDepthWise1D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("%s has no weights", kDepthwise1dLayer);
    return kFailed;
  }
  if (!depthwise_signal_fits(bottom, "forward")) return kFailed;
  int result = check_channels_split(kDepthwise1dLayer, "input rows", bottom.h, group_count);
  if (result == 0)
    result = check_weights_fit(kDepthwise1dLayer, "weight_count", weight_count, output_channels, bottom.h, group_count,
                               kernel_w);
  if (result != 0) return result;
  return run_float(bottom, top, static_cast<const float*>(weights.data),
                   bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr, kernel_w, output_channels, opt);
}

// Unlike its two-dimensional counterpart this pads the signal itself, so both callers pass it as
// received. They must already have checked rows, groups and weight count, because the loop works
// from bare pointers.
int ConvolutionDepthWise1D::run_float(const Mat& bottom, Mat& top, const float* kernel, const float* bias_values,
                                      int kernel_length, int channels_out, const RunOptions& opt) const {
  // The input values covered by the dilated kernel: 3 taps with dilation 4 span 4 * 2 + 1 = 9.
  const int extent = dilation_w * (kernel_length - 1) + 1;
  Mat padded;
  pad_for_convolution(bottom, padded, conv_border_1d(bottom.w, extent, stride_w, pad_left, pad_right), pad_fill_value,
                      opt);
  if (padded.is_empty()) return kEmptyTensor;
  int out_w = 0;
  // With one axis, the addresses of single values serve as arrays of length 1. This must come
  // after padding, as the padded width decides how many windows fit.
  const int fitted = fit_windows(kDepthwise1dLayer, 1, &padded.w, &extent, &stride_w, &out_w);
  if (fitted != 0) return fitted;
  top.create(out_w, channels_out, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  std::vector<int> offsets(static_cast<size_t>(kernel_length));
  // Taps lie in one row, so the padded width plays no part: 3 taps with dilation 4 give 0, 4, 8.
  // The vector has to live until the loop returns, as the geometry holds a pointer into it.
  for (int k = 0; k < kernel_length; ++k) offsets[k] = k * dilation_w;
  GroupedFloatRun run;
  // Output height and vertical stride are not set here and keep the values the structure starts
  // with.
  GroupedGeometry& g = run.geometry;
  g.groups = group_count;
  g.group_inputs = padded.h / group_count;
  g.group_outputs = channels_out / group_count;
  g.taps = kernel_length;
  g.tap_offsets = offsets.data();
  g.out_w = out_w;
  g.stride_x = stride_w;
  g.in_row = padded.w;
  // Rows follow one another directly, so the next channel starts one row width further on, and the
  // same holds for the output.
  g.in_channel = padded.w;
  g.out_channel = top.w;
  run.input = static_cast<const float*>(padded.data);
  run.output = static_cast<float*>(top.data);
  run.weights = kernel;
  run.bias = bias_values;
  run.activation = fused_activation_args(activation_kind, activation_args);
  run_grouped_float(run, opt.thread_count);
  return 0;
}

// The kernel blob has its taps in w and its output rows in c; these replace kernel_w and
// output_channels for the run. Blobs beyond those needed are ignored, and tops must already have
// an entry to receive the result.
int ConvolutionDepthWise1D::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                          const RunOptions& opt) const {
  const size_t needed = bias_present != 0 ? 3 : 2;
  if (weights_from_inputs == 0 || bottoms.size() < needed || tops.empty()) {
    diagnostic("%s with its kernel from inputs needs signal, kernel%s blobs, got %zu", kDepthwise1dLayer,
               bias_present != 0 ? " and bias" : "", bottoms.size());
    return kFailed;
  }
  const Mat& signal = bottoms[0];
  const Mat& kernel_blob = bottoms[1];
  if (!depthwise_signal_fits(signal, "forward with its kernel from inputs")) return kFailed;
  if (!unpacked_floats(kernel_blob) || (bias_present != 0 && !unpacked_floats(bottoms[2]))) {
    diagnostic("%s takes unpacked float32 kernel and bias blobs", kDepthwise1dLayer);
    return kFailed;
  }
  const int kernel_length = kernel_blob.w;
  const int channels_out = kernel_blob.c;
  int result = check_kernel_extent(kDepthwise1dLayer, dilated_extent(kernel_length, dilation_w));
  if (result != 0) return result;
  // Brings the blob's channels together into the single run of values that the loop reads.
  Mat flat_kernel;
  flatten_tensor(kernel_blob, flat_kernel, opt);
  if (flat_kernel.is_empty()) return kEmptyTensor;
  Mat flat_bias;
  if (bias_present != 0) {
    flatten_tensor(bottoms[2], flat_bias, opt);
    if (flat_bias.is_empty()) return kEmptyTensor;
  }
  result = check_channels_split(kDepthwise1dLayer, "kernel blob output rows", channels_out, group_count);
  if (result == 0) result = check_channels_split(kDepthwise1dLayer, "input rows", signal.h, group_count);
  // The total count stands in for a check of the blob's other dimensions. For 4 input rows, 6
  // output rows, 2 groups and 5 taps it has to be 6 * 2 * 5 = 60.
  if (result == 0)
    result = check_weights_fit(kDepthwise1dLayer, "kernel blob value count", value_count(flat_kernel), channels_out,
                               signal.h, group_count, kernel_length);
  if (result != 0) return result;
  // A longer bias is accepted; a shorter one would be read past its end, one value per output row.
  if (bias_present != 0 && value_count(flat_bias) < channels_out) {
    diagnostic("%s bias blob holds %lld values for %d output rows", kDepthwise1dLayer,
               static_cast<long long>(value_count(flat_bias)), channels_out);
    return kFailed;
  }
  // The flattened tensors own the memory behind these pointers and stay in scope until run_float
  // has returned.
  return run_float(signal, tops[0], static_cast<const float*>(flat_kernel.data),
                   bias_present != 0 ? static_cast<const float*>(flat_bias.data) : nullptr, kernel_length, channels_out,
                   opt);
}

VORN_DEFINE_LAYER_CLASSES(ConvolutionDepthWise1D, generic);

}  // namespace vorn
