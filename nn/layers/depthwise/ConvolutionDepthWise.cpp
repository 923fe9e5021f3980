/*
 * Computes grouped two-dimensional convolutions, in float32 or in int8. The settings are read and
 * checked first, then weights, bias and scales are loaded to match them, and the pipeline step may
 * turn float weights into int8 ones. A run then chooses its path from the element size of the
 * stored weights. Both paths pad the input, count the windows that fit, list the kernel taps as
 * offsets into the padded plane and hand a filled-in run description to the shared grouped loops.
 * Kernels that arrive as input blobs skip the stored weights and join the float path after their
 * own checks.
 */
#include "nn/layers/depthwise/ConvolutionDepthWise.h"

#include <cstdint>
#include <cstring>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/GroupedChecks.h"
#include "nn/layers/depthwise/GroupedConvolution.h"

namespace vorn {

namespace {

constexpr const char* kDepthwiseLayer = "ConvolutionDepthWise";

// Other code sorts these values by range and by exception: above 100 means int8 output, and
// load_model sends whatever is not 0, 1 or 101 to the branch with one weight scale. A value newly
// accepted here would fall into those cases without any message.
bool depthwise_scale_mode_known(int mode) { return mode == 0 || mode == 1 || mode == 2 || mode == 101 || mode == 102; }

// An unpacked plane or stack of planes of `elem_bytes` scalars (4: float32;
// the int8 path also takes 1).
bool depthwise_blob_fits(const Mat& m, bool int8_too, const char* what) {
  const bool scalars = m.elem_bytes == 4 || (int8_too && m.elem_bytes == 1);
  // One value per element is required because the tap offsets and channel counts below are in
  // scalars; a packed blob would be stepped through wrongly.
  if (!m.is_empty() && m.pack_count == 1 && scalars && (m.ndims == 2 || m.ndims == 3)) return true;
  diagnostic("%s %s takes unpacked two- or three-dimensional %s blobs, not %d-D with %zu-byte elements packed by %d",
             kDepthwiseLayer, what, int8_too ? "float32 or int8" : "float32", m.ndims, m.elem_bytes, m.pack_count);
  return false;
}

// A scale array read as one value copied for every group.
Mat repeated_scale(const Mat& one, int count) {
  Mat out(count, 4u, nullptr);
  // An empty result is passed on, and load_model tests for it after filling the scale arrays.
  if (out.is_empty()) return out;
  const float value = static_cast<const float*>(one.data)[0];
  float* values = static_cast<float*>(out.data);
  for (int i = 0; i < count; ++i) values[i] = value;
  return out;
}

// Offsets count elements, not bytes, so the float and the int8 loop use the same list. They depend
// on the width after padding and must be computed once that is known. With a 3 x 3 kernel,
// dilation 2 and a padded width of 10 the list is 0, 2, 4, 20, 22, 24, 40, 42, 44.
std::vector<int> depthwise_tap_offsets(int kernel_width, int kernel_height, int dilation_x, int dilation_y,
                                       int padded_w) {
  std::vector<int> offsets;
  // The cast comes first so that the product is formed in size_t rather than int.
  offsets.reserve(static_cast<size_t>(kernel_width) * kernel_height);
  for (int y = 0; y < kernel_height; ++y)
    for (int x = 0; x < kernel_width; ++x) offsets.push_back(y * dilation_y * padded_w + x * dilation_x);
  return offsets;
}

}  // namespace

ConvolutionDepthWise::ConvolutionDepthWise()
    : output_channels(0),
      kernel_w(0),
      kernel_h(0),
      dilation_w(1),
      dilation_h(1),
      stride_w(1),
      stride_h(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      pad_fill_value(0.f),
      bias_present(0),
      weight_count(0),
      group_count(1),
      int8_scale_mode(0),
      activation_kind(0),
      weights_from_inputs(0) {
  // These hold for stored weights; load_param clears single_io when the kernel arrives as a blob.
  // Running in place is ruled out because an output value is computed from a whole window of input
  // values, which neighbouring windows read again.
  single_io = true;
  can_run_in_place = false;
}

int ConvolutionDepthWise::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_w = pd.get_int(1, 0);
  kernel_h = pd.get_int(11, kernel_w);
  dilation_w = pd.get_int(2, 1);
  dilation_h = pd.get_int(12, dilation_w);
  stride_w = pd.get_int(3, 1);
  stride_h = pd.get_int(13, stride_w);
  // The pad defaults form a chain, so the reads must stay in this order. With id 4 alone set to 1
  // all four pads are 1; adding id 14 as 2 makes top and bottom 2 and leaves left and right at 1.
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  pad_bottom = pd.get_int(16, pad_top);
  pad_fill_value = pd.get_float(18, 0.f);
  bias_present = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  group_count = pd.get_int(7, 1);
  int8_scale_mode = pd.get_int(8, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());
  weights_from_inputs = pd.get_int(19, 0);
  // A kernel from inputs means at least two blobs, which forward refuses and forward_multi takes.
  if (weights_from_inputs != 0) single_io = false;

  int result = check_group_params(kDepthwiseLayer, group_count, output_channels);
  if (result != 0) return result;
  // Pads are left out of this check because zero is their ordinary default.
  const int steps[4] = {stride_w, stride_h, dilation_w, dilation_h};
  result = check_at_least_one(kDepthwiseLayer, "strides and dilations", steps, 4);
  if (result != 0) return result;
  const int geometry[8] = {stride_w, stride_h, dilation_w, dilation_h, pad_left, pad_right, pad_top, pad_bottom};
  result = check_window_geometry(kDepthwiseLayer, "strides, dilations and pads", geometry, 8);
  if (result != 0) return result;
  // With a kernel from inputs its sizes are unknown until a run, so forward_multi makes the
  // matching extent and count checks on the blob itself.
  if (weights_from_inputs == 0) {
    const int sizes[3] = {output_channels, kernel_w, kernel_h};
    result = check_at_least_one(kDepthwiseLayer, "output channels and kernel sizes", sizes, 3);
    if (result == 0) result = check_kernel_extent(kDepthwiseLayer, dilated_extent(kernel_w, dilation_w));
    if (result == 0) result = check_kernel_extent(kDepthwiseLayer, dilated_extent(kernel_h, dilation_h));
    if (result != 0) return result;
    // The product is taken in 64 bits because three int factors can overflow an int, and it is at
    // least 1 here since the sizes were just checked. The quotient weight_count / per_input is the
    // number of input channels per group: 8 outputs with a 3 x 3 kernel give 72, so 144 weights
    // mean two inputs per group. Whether the real input agrees is tested at each forward.
    const int64_t per_input = static_cast<int64_t>(output_channels) * kernel_w * kernel_h;
    if (weight_count < 1 || weight_count % per_input != 0) {
      diagnostic("%s weight_count %d is not a positive multiple of output channels x kernel area (%lld)",
                 kDepthwiseLayer, weight_count, static_cast<long long>(per_input));
      return kFailed;
    }
  }
  if (!depthwise_scale_mode_known(int8_scale_mode)) {
    diagnostic("%s int8_scale_mode %d: must be 0, 1, 2, 101 or 102", kDepthwiseLayer, int8_scale_mode);
    return kFailed;
  }
  result = check_fused_activation_args(kDepthwiseLayer, activation_kind, activation_args,
                                       fused_activation_arg_count(activation_kind));
  if (result != 0) return result;
  // This follows from the mode alone. The weights loaded later may still be float32, in which case
  // create_pipeline converts them.
  if (int8_scale_mode != 0) holds_int8_weights = true;
  return 0;
}

// The load calls name no position, so their order has to match the order of the arrays in the
// file: weights, bias, weight scales, input scale, output scale. Swapping two of them would read
// valid floats into the wrong array.
int ConvolutionDepthWise::load_model(const ModelBin& mb) {
  if (weights_from_inputs != 0) return 0;
  const int loaded =
      load_grouped_weights(kDepthwiseLayer, mb, weight_count, bias_present, output_channels, true, weights, bias);
  if (loaded != 0) return loaded;
  if (int8_scale_mode == 0) return 0;

  if (int8_scale_mode == 1 || int8_scale_mode == 101) {
    weight_scales = mb.load_1d(group_count, ModelBin::kRawFloat32);
    const Mat input_scale = mb.load_1d(1, ModelBin::kRawFloat32);
    if (weight_scales.is_empty() || value_count(weight_scales) < group_count || input_scale.is_empty()) {
      diagnostic("%s int8 weight scales (%d values) or input scale is missing", kDepthwiseLayer, group_count);
      return kEmptyTensor;
    }
    // Whatever the mode, the scale arrays end up with one value per group, so the quantizing and
    // forward code can index them by group without asking for the mode again.
    input_scales = repeated_scale(input_scale, group_count);
  } else {
    const Mat weight_scale = mb.load_1d(1, ModelBin::kRawFloat32);
    const Mat input_scale = mb.load_1d(1, ModelBin::kRawFloat32);
    if (weight_scale.is_empty() || input_scale.is_empty()) {
      diagnostic("%s int8 weight scale or input scale is missing", kDepthwiseLayer);
      return kEmptyTensor;
    }
    // With 4 groups and a single stored scale of 0.5 this becomes 0.5, 0.5, 0.5, 0.5.
    weight_scales = repeated_scale(weight_scale, group_count);
    input_scales = repeated_scale(input_scale, group_count);
  }
  // Catches a failed copy in repeated_scale; the loaded arrays themselves were tested above.
  if (weight_scales.is_empty() || input_scales.is_empty()) return kEmptyTensor;
  if (int8_scale_mode > 100) {
    const Mat output_scale = mb.load_1d(1, ModelBin::kRawFloat32);
    if (output_scale.is_empty()) {
      diagnostic("%s int8 output scale is missing", kDepthwiseLayer);
      return kEmptyTensor;
    }
    output_scales = repeated_scale(output_scale, group_count);
    if (output_scales.is_empty()) return kEmptyTensor;
  }
  return 0;
}

// Decides between three outcomes for stored weights: refuse int8 weights that cannot run, leave
// the weights as they are, or convert float ones. Float weights with int8 inference off stay float
// and take the float path, even when a scale mode is set.
int ConvolutionDepthWise::create_pipeline(const RunOptions& opt) {
  if (weights_from_inputs != 0) return 0;
  if (weights.elem_bytes == 1 && (int8_scale_mode == 0 || !opt.enable_int8_inference)) {
    // Read as float they would be a quarter as many values, misread; and
    // without a scale mode no scales were loaded for the int8 forward.
    diagnostic("%s has int8 weights but %s", kDepthwiseLayer,
               int8_scale_mode == 0 ? "int8_scale_mode is 0" : "int8 inference is off");
    return kFailed;
  }
  // After a conversion the element size is 1, so a second call stops here instead of quantizing
  // int8 values again.
  if (!opt.enable_int8_inference || weights.elem_bytes != 4 || int8_scale_mode == 0) return 0;
  return quantize_weights(opt);
}

// Converts one group at a time because each group has its own scale. The new tensor replaces the
// float weights only after the last group succeeds, so a failure part way leaves them untouched.
int ConvolutionDepthWise::quantize_weights(const RunOptions& opt) {
  Mat quantized(weight_count, 1u, nullptr);
  if (quantized.is_empty()) return kEmptyTensor;
  // The division is exact: load_param made weight_count a multiple of the output channels, and
  // those a multiple of the groups. With 72 weights in 8 groups a group has 9, and group 2 covers
  // values 18 to 26.
  const int per_group = weight_count / group_count;
  RunOptions quantize_opt = opt;
  // A packed result would have more than one byte per element and fail the size test in the loop.
  quantize_opt.enable_packed_layout = false;
  quantize_opt.tensor_allocator = quantized.allocator;
  float* float_weights = static_cast<float*>(weights.data);
  float* scales = static_cast<float*>(weight_scales.data);
  for (int g = 0; g < group_count; ++g) {
    const Mat group_weights(per_group, float_weights + static_cast<size_t>(g) * per_group, 4u, nullptr);
    const Mat scale(1, scales + g, 4u, nullptr);
    // A one-off layer gives its result as a tensor of its own: its values
    // land in the group's range of the int8 weights.
    Mat group_int8;
    quantize_tensor(group_weights, group_int8, scale, quantize_opt);
    if (group_int8.is_empty() || group_int8.elem_bytes != 1 || value_count(group_int8) != per_group)
      return kEmptyTensor;
    // Values are one byte each, so the value count is also the byte count.
    std::memcpy(static_cast<signed char*>(quantized.data) + static_cast<size_t>(g) * per_group, group_int8.data,
                static_cast<size_t>(per_group));
  }
  // From here on the one-byte element size is what sends forward to the int8 path.
  weights = quantized;
  return 0;
}

void ConvolutionDepthWise::pad_input_for_kernel(const Mat& bottom, Mat& padded, int kernel_width, int kernel_height,
                                                const RunOptions& opt) const {
  // A dilated kernel spans dilation * (taps - 1) + 1 input values, so 3 taps with dilation 2 cover
  // 5. The taps are arguments rather than the kernel fields because forward_multi passes those of
  // its kernel blob.
  const ConvBorder border =
      conv_border(bottom.w, bottom.h, dilation_w * (kernel_width - 1) + 1, dilation_h * (kernel_height - 1) + 1,
                  stride_w, stride_h, pad_left, pad_right, pad_top, pad_bottom);
  pad_for_convolution(bottom, padded, border, pad_fill_value, opt);
}

// Sorts the cases before touching the input: a kernel expected from blobs, int8 weights, missing
// weights, and int8 weights in a run that has int8 inference off. The last is tested again after
// create_pipeline because the options are given anew with each call.
int ConvolutionDepthWise::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights_from_inputs != 0) {
    diagnostic("%s takes its kernel from input blobs: it runs on three inputs, not one", kDepthwiseLayer);
    return kFailed;
  }
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return forward_int8(bottom, top, opt);
  if (weights.is_empty()) {
    diagnostic("%s has no weights", kDepthwiseLayer);
    return kFailed;
  }
  if (weights.elem_bytes != 4) {
    diagnostic("%s has int8 weights but int8 inference is off", kDepthwiseLayer);
    return kFailed;
  }
  if (!depthwise_blob_fits(bottom, false, "forward")) return kFailed;
  // The split is tested before the weight count, since inputs per group is a meaningful number
  // only when the division leaves no remainder.
  int result = check_channels_split(kDepthwiseLayer, "input channels", bottom.c, group_count);
  if (result == 0)
    result = check_weights_fit(kDepthwiseLayer, "weight_count", weight_count, output_channels, bottom.c, group_count,
                               static_cast<int64_t>(kernel_w) * kernel_h);
  if (result != 0) return result;

  Mat padded;
  pad_input_for_kernel(bottom, padded, kernel_w, kernel_h, opt);
  if (padded.is_empty()) return kEmptyTensor;
  return run_float(padded, top, static_cast<const float*>(weights.data),
                   bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr, kernel_w, kernel_h,
                   output_channels, opt);
}

// Shared end of forward and forward_multi, which is why kernel, bias and output channels are
// arguments and the fields of those names are not read. It expects the input already padded and
// its channels checked against the groups; a null bias_values means no bias.
int ConvolutionDepthWise::run_float(const Mat& padded, Mat& top, const float* kernel, const float* bias_values,
                                    int kernel_width, int kernel_height, int channels_out,
                                    const RunOptions& opt) const {
  const int padded_extents[2] = {padded.w, padded.h};
  const int extents[2] = {dilation_w * (kernel_width - 1) + 1, dilation_h * (kernel_height - 1) + 1};
  const int strides[2] = {stride_w, stride_h};
  int out[2] = {0, 0};
  // Index 0 is the width and index 1 the height in all these arrays. A padded width of 10, a span
  // of 5 and a stride of 2 leave room for windows starting at 0, 2 and 4, so three outputs.
  const int fitted = fit_windows(kDepthwiseLayer, 2, padded_extents, extents, strides, out);
  if (fitted != 0) return fitted;
  top.create(out[0], out[1], channels_out, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // The run description keeps a bare pointer into this vector, which therefore has to stay alive
  // and unchanged until the loop returns.
  const std::vector<int> offsets = depthwise_tap_offsets(kernel_width, kernel_height, dilation_w, dilation_h, padded.w);
  GroupedFloatRun run;
  GroupedGeometry& g = run.geometry;
  g.groups = group_count;
  g.group_inputs = padded.c / group_count;
  g.group_outputs = channels_out / group_count;
  g.taps = kernel_width * kernel_height;
  g.tap_offsets = offsets.data();
  g.out_w = out[0];
  g.out_h = out[1];
  g.stride_x = stride_w;
  g.stride_y = stride_h;
  g.in_row = padded.w;
  // Channel distances come from channel_step instead of width times height, so that any gap
  // between two channels is stepped over.
  g.in_channel = static_cast<long>(padded.channel_step);
  g.out_channel = static_cast<long>(top.channel_step);
  run.input = static_cast<const float*>(padded.data);
  run.output = static_cast<float*>(top.data);
  run.weights = kernel;
  run.bias = bias_values;
  run.activation = fused_activation_args(activation_kind, activation_args);
  run_grouped_float(run, opt.thread_count);
  return 0;
}

// Takes int8 input as it is and quantizes float input first, then follows the same steps as
// run_float with the int8 loop. The output is int8 for the modes above 100 and float32 for the
// others.
int ConvolutionDepthWise::forward_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (!depthwise_blob_fits(bottom, true, "int8 forward")) return kFailed;
  const int channels = bottom.c;
  if (channels % group_count != 0 || output_channels % group_count != 0) {
    diagnostic("%s int8 forward: %d input and %d output channels do not split into %d groups", kDepthwiseLayer,
               channels, output_channels, group_count);
    return kEmptyTensor;
  }
  const int fits = check_weights_fit(kDepthwiseLayer, "weight_count", weight_count, output_channels, channels,
                                     group_count, static_cast<int64_t>(kernel_w) * kernel_h);
  if (fits != 0) return fits;
  const bool int8_output = int8_scale_mode > 100;
  // The loop reads the scales through bare pointers by group, so short arrays must be refused
  // before that.
  if (value_count(weight_scales) < group_count || value_count(input_scales) < group_count ||
      (int8_output && value_count(output_scales) < group_count)) {
    diagnostic("%s int8 forward without its scales (int8_scale_mode %d)", kDepthwiseLayer, int8_scale_mode);
    return kFailed;
  }
  RunOptions scratch_opt = opt;
  scratch_opt.tensor_allocator = opt.scratch_allocator;

  // Int8 input keeps this header and is taken as already quantized; no scale is applied to it
  // here.
  Mat quantized = bottom;
  if (bottom.elem_bytes != 1) {
    // Channel c takes the input scale of its group.
    Mat channel_scales(channels, 4u, opt.scratch_allocator);
    if (channel_scales.is_empty()) return kEmptyTensor;
    // At least 1, because a non-empty input whose channels divide evenly has no fewer channels
    // than groups. With 8 channels in 4 groups it is 2, and channel 5 takes scale 5 / 2 = 2.
    const int group_inputs = channels / group_count;
    for (int c = 0; c < channels; ++c)
      static_cast<float*>(channel_scales.data)[c] = static_cast<const float*>(input_scales.data)[c / group_inputs];
    // Keeps the int8 result at one value per element, as the tap offsets require.
    scratch_opt.enable_packed_layout = false;
    quantize_tensor(bottom, quantized, channel_scales, scratch_opt);
    if (quantized.is_empty() || quantized.elem_bytes != 1 || quantized.pack_count != 1) return kEmptyTensor;
  }
  Mat padded;
  pad_input_for_kernel(quantized, padded, kernel_w, kernel_h, opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int padded_extents[2] = {padded.w, padded.h};
  const int extents[2] = {dilation_w * (kernel_w - 1) + 1, dilation_h * (kernel_h - 1) + 1};
  const int strides[2] = {stride_w, stride_h};
  int out[2] = {0, 0};
  const int fitted = fit_windows(kDepthwiseLayer, 2, padded_extents, extents, strides, out);
  if (fitted != 0) return fitted;
  top.create(out[0], out[1], output_channels, int8_output ? 1u : 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  const std::vector<int> offsets = depthwise_tap_offsets(kernel_w, kernel_h, dilation_w, dilation_h, padded.w);
  GroupedInt8Run run;
  GroupedGeometry& g = run.geometry;
  g.groups = group_count;
  g.group_inputs = channels / group_count;
  g.group_outputs = output_channels / group_count;
  g.taps = kernel_w * kernel_h;
  g.tap_offsets = offsets.data();
  g.out_w = out[0];
  g.out_h = out[1];
  g.stride_x = stride_w;
  g.stride_y = stride_h;
  g.in_row = padded.w;
  g.in_channel = static_cast<long>(padded.channel_step);
  g.out_channel = static_cast<long>(top.channel_step);
  run.input = static_cast<const signed char*>(padded.data);
  // Passed untyped because its elements are either int8 or float32, in step with the element size
  // chosen for top above.
  run.output = top.data;
  run.weights = static_cast<const signed char*>(weights.data);
  run.bias = bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr;
  run.weight_scales = static_cast<const float*>(weight_scales.data);
  run.input_scales = static_cast<const float*>(input_scales.data);
  // Null goes with float32 output, for which load_model read no output scale.
  run.output_scales = int8_output ? static_cast<const float*>(output_scales.data) : nullptr;
  run.activation = fused_activation_args(activation_kind, activation_args);
  run_grouped_int8(run, opt.thread_count);
  return 0;
}

// Runs in float32 whatever the int8 mode says, and takes kernel size and output channels from the
// kernel blob instead of the fields. Stride, dilation, pads, groups and activation still come from
// the parameters. The caller supplies the tops vector with at least one entry, and the first is
// filled.
int ConvolutionDepthWise::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                        const RunOptions& opt) const {
  const size_t needed = bias_present != 0 ? 3 : 2;
  if (weights_from_inputs == 0 || bottoms.size() < needed || tops.empty()) {
    diagnostic("%s with its kernel from inputs needs data, kernel%s blobs, got %zu", kDepthwiseLayer,
               bias_present != 0 ? " and bias" : "", bottoms.size());
    return kFailed;
  }
  const Mat& data = bottoms[0];
  const Mat& kernel_blob = bottoms[1];
  if (!depthwise_blob_fits(data, false, "forward with its kernel from inputs")) return kFailed;
  if (!unpacked_floats(kernel_blob) || (bias_present != 0 && !unpacked_floats(bottoms[2]))) {
    diagnostic("%s takes unpacked float32 kernel and bias blobs", kDepthwiseLayer);
    return kFailed;
  }
  const int kernel_width = kernel_blob.w;
  const int kernel_height = kernel_blob.h;
  const int channels_out = kernel_blob.c;
  int result = check_kernel_extent(kDepthwiseLayer, dilated_extent(kernel_width, dilation_w));
  if (result == 0) result = check_kernel_extent(kDepthwiseLayer, dilated_extent(kernel_height, dilation_h));
  if (result != 0) return result;

  // The loop reads weights as one unbroken run of values, while the blob is divided into channels.
  // These flat tensors are locals that must outlive the call to run_float.
  Mat flat_kernel;
  flatten_tensor(kernel_blob, flat_kernel, opt);
  if (flat_kernel.is_empty()) return kEmptyTensor;
  Mat flat_bias;
  if (bias_present != 0) {
    flatten_tensor(bottoms[2], flat_bias, opt);
    if (flat_bias.is_empty()) return kEmptyTensor;
  }
  result = check_channels_split(kDepthwiseLayer, "kernel blob output channels", channels_out, group_count);
  if (result == 0) result = check_channels_split(kDepthwiseLayer, "input channels", data.c, group_count);
  // Counting all values also covers the blob's remaining dimensions, which are not looked at one
  // by one. With 8 inputs, 8 outputs, 4 groups and 3 x 3 taps the kernel needs 8 * 2 * 9 = 144
  // values.
  if (result == 0)
    result = check_weights_fit(kDepthwiseLayer, "kernel blob value count", value_count(flat_kernel), channels_out,
                               data.c, group_count, static_cast<int64_t>(kernel_width) * kernel_height);
  if (result != 0) return result;
  // Surplus bias values are accepted, since just the first channels_out are needed.
  if (bias_present != 0 && value_count(flat_bias) < channels_out) {
    diagnostic("%s bias blob holds %lld values for %d output channels", kDepthwiseLayer,
               static_cast<long long>(value_count(flat_bias)), channels_out);
    return kFailed;
  }

  Mat padded;
  pad_input_for_kernel(data, padded, kernel_width, kernel_height, opt);
  if (padded.is_empty()) return kEmptyTensor;
  return run_float(padded, tops[0], static_cast<const float*>(flat_kernel.data),
                   bias_present != 0 ? static_cast<const float*>(flat_bias.data) : nullptr, kernel_width, kernel_height,
                   channels_out, opt);
}

}  // namespace vorn
