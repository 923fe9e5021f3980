/*
 * Runs a grouped convolution over unpacked four-dimensional float32 blobs by describing it as one
 * flat run. load_param must come first, because load_model sizes its arrays from the counts read
 * there, and forward refuses to run without weights. forward pads the whole input, counts the
 * window positions per axis, lists the kernel taps as offsets into the padded blob and gives
 * pointers, strides and activation to run_grouped_float. forward is const and keeps its scratch
 * state in locals, so the loaded members stay unchanged between calls.
 */
#include "nn/layers/depthwise/ConvolutionDepthWise3D.h"

#include <algorithm>
#include <limits>

#include <cstdint>
#include <vector>

#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/GroupedChecks.h"
#include "nn/layers/depthwise/GroupedConvolution.h"

namespace vorn {

namespace {

constexpr const char* kDepthwise3dLayer = "ConvolutionDepthWise3D";

}  // namespace

// Sizes and the weight count start at zero and so fail the checks in load_param, while strides,
// dilations and the group count start at one. The layer maps one input to one output and is marked
// as not in-place, since forward reads the padded input while it writes a separately created top.
ConvolutionDepthWise3D::ConvolutionDepthWise3D()
    : output_channels(0),
      kernel_w(0),
      kernel_h(0),
      kernel_d(0),
      dilation_w(1),
      dilation_h(1),
      dilation_d(1),
      stride_w(1),
      stride_h(1),
      stride_d(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      pad_front(0),
      pad_behind(0),
      pad_fill_value(0.f),
      bias_present(0),
      weight_count(0),
      group_count(1),
      activation_kind(0) {
  single_io = true;
  can_run_in_place = false;
}

int ConvolutionDepthWise3D::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_w = pd.get_int(1, 0);
  // The other axes fall back to values already read, so the order of these reads matters. Id 1 = 3
  // alone gives a 3x3x3 kernel, and id 4 = 1 alone pads all six sides by one.
  kernel_h = pd.get_int(11, kernel_w);
  kernel_d = pd.get_int(21, kernel_w);
  dilation_w = pd.get_int(2, 1);
  dilation_h = pd.get_int(12, dilation_w);
  dilation_d = pd.get_int(22, dilation_w);
  stride_w = pd.get_int(3, 1);
  stride_h = pd.get_int(13, stride_w);
  stride_d = pd.get_int(23, stride_w);
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  pad_bottom = pd.get_int(16, pad_top);
  pad_front = pd.get_int(24, pad_left);
  pad_behind = pd.get_int(17, pad_front);
  pad_fill_value = pd.get_float(18, 0.f);
  bias_present = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  group_count = pd.get_int(7, 1);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());

  // The group count is checked before anything else because forward divides both channel counts by
  // it.
  int result = check_group_params(kDepthwise3dLayer, group_count, output_channels);
  if (result != 0) return result;
  const int sizes[10] = {output_channels, kernel_w, kernel_h,   kernel_d,   stride_w,
                         stride_h,        stride_d, dilation_w, dilation_h, dilation_d};
  result = check_at_least_one(kDepthwise3dLayer, "output channels, kernel sizes, strides and dilations", sizes, 10);
  const int geometry[12] = {stride_w, stride_h,  stride_d, dilation_w, dilation_h, dilation_d,
                            pad_left, pad_right, pad_top,  pad_bottom, pad_front,  pad_behind};
  if (result == 0) result = check_window_geometry(kDepthwise3dLayer, "strides, dilations and pads", geometry, 12);
  // A kernel of 3 with dilation 2 spans 2 * (3 - 1) + 1 = 5 places. Each axis is tested here
  // because forward repeats this sum in plain int.
  if (result == 0) result = check_kernel_extent(kDepthwise3dLayer, dilated_extent(kernel_w, dilation_w));
  if (result == 0) result = check_kernel_extent(kDepthwise3dLayer, dilated_extent(kernel_h, dilation_h));
  if (result == 0) result = check_kernel_extent(kDepthwise3dLayer, dilated_extent(kernel_d, dilation_d));
  if (result != 0) return result;
  // Each kernel size is within kMaxLayerGeometry; past the weight count the
  // product stops growing, so it never leaves 64 bits.
  const int64_t per_input = std::min<int64_t>(static_cast<int64_t>(output_channels) * kernel_w * kernel_h,
                                              int64_t{std::numeric_limits<int>::max()} + 1) *
                            kernel_d;
  // With 8 output channels and a 3x3x3 kernel per_input is 216, so 216 weights mean one input
  // channel per group and 432 mean two. The sizes were checked to be at least one, so the
  // remainder never divides by zero.
  if (weight_count < 1 || weight_count % per_input != 0) {
    diagnostic("%s weight_count %d is not a positive multiple of output channels x kernel volume (%lld)",
               kDepthwise3dLayer, weight_count, static_cast<long long>(per_input));
    return kFailed;
  }
  return check_fused_activation_args(kDepthwise3dLayer, activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

int ConvolutionDepthWise3D::load_model(const ModelBin& mb) {
  return load_grouped_weights(kDepthwise3dLayer, mb, weight_count, bias_present, output_channels, false, weights, bias);
}

int ConvolutionDepthWise3D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("%s has no weights", kDepthwise3dLayer);
    return kFailed;
  }
  if (bottom.is_empty() || bottom.ndims != 4 || bottom.pack_count != 1 || bottom.elem_bytes != 4) {
    diagnostic("%s takes unpacked four-dimensional float32 blobs, not %d-D with %zu-byte elements packed by %d",
               kDepthwise3dLayer, bottom.ndims, bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  // The split is tested first because the weight check relies on input channels that divide into
  // the groups.
  int result = check_channels_split(kDepthwise3dLayer, "input channels", bottom.c, group_count);
  if (result == 0)
    result = check_weights_fit(kDepthwise3dLayer, "weight_count", weight_count, output_channels, bottom.c, group_count,
                               static_cast<int64_t>(kernel_w) * kernel_h * kernel_d);
  if (result != 0) return result;

  const int extents[3] = {dilation_w * (kernel_w - 1) + 1, dilation_h * (kernel_h - 1) + 1,
                          dilation_d * (kernel_d - 1) + 1};
  const int strides[3] = {stride_w, stride_h, stride_d};
  const int pads[6] = {pad_left, pad_right, pad_top, pad_bottom, pad_front, pad_behind};
  const VolumeGeometry volume{bottom.w,   bottom.h,   bottom.d,   extents[0], extents[1],
                              extents[2], strides[0], strides[1], strides[2]};
  // The tap offsets and row steps below count single floats, so padding must not hand back a
  // packed blob.
  RunOptions unpacked_opt = opt;
  unpacked_opt.enable_packed_layout = false;
  Mat padded;
  pad_for_convolution(bottom, padded, conv_border_3d(volume, pads), pad_fill_value, unpacked_opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int padded_extents[3] = {padded.w, padded.h, padded.d};
  int out[3] = {0, 0, 0};
  result = fit_windows(kDepthwise3dLayer, 3, padded_extents, extents, strides, out);
  if (result != 0) return result;
  top.create(out[0], out[1], out[2], output_channels, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // Depth outer, then row, then column.
  std::vector<int> offsets;
  // With a padded plane of 6 x 5 and an undilated 2x2x2 kernel the offsets are 0, 1, 6, 7, 30, 31,
  // 36, 37. The order has to match the order of the weights within a kernel. The steps use the
  // padded width and height, so the list cannot be built before padding.
  offsets.reserve(static_cast<size_t>(kernel_w) * kernel_h * kernel_d);
  for (int z = 0; z < kernel_d; ++z)
    for (int y = 0; y < kernel_h; ++y)
      for (int x = 0; x < kernel_w; ++x)
        offsets.push_back(z * dilation_d * padded.w * padded.h + y * dilation_h * padded.w + x * dilation_w);
  GroupedFloatRun run;
  GroupedGeometry& g = run.geometry;
  g.groups = group_count;
  g.group_inputs = padded.c / group_count;
  g.group_outputs = output_channels / group_count;
  g.taps = static_cast<int>(offsets.size());
  // The run keeps a raw pointer into offsets, so the vector has to stay alive and unchanged until
  // run_grouped_float returns.
  g.tap_offsets = offsets.data();
  g.out_w = out[0];
  g.out_h = out[1];
  g.out_d = out[2];
  g.stride_x = stride_w;
  g.stride_y = stride_h;
  g.stride_z = stride_d;
  g.in_row = padded.w;
  g.in_plane = static_cast<long>(padded.w) * padded.h;
  // Channel distances come from channel_step and not from w * h * d, so gaps between channels are
  // stepped over.
  g.in_channel = static_cast<long>(padded.channel_step);
  g.out_channel = static_cast<long>(top.channel_step);
  run.input = static_cast<const float*>(padded.data);
  run.output = static_cast<float*>(top.data);
  run.weights = static_cast<const float*>(weights.data);
  // A null pointer stands for a run without bias.
  run.bias = bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr;
  run.activation = fused_activation_args(activation_kind, activation_args);
  run_grouped_float(run, opt.thread_count);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(ConvolutionDepthWise3D, generic);

}  // namespace vorn
