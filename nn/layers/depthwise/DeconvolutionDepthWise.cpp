/*
 * Computes a grouped transposed convolution on the CPU by scattering: each input value adds its
 * products with the kernel into an output plane larger than the input. Loading parameters fixes
 * the geometry and refuses bad values, and loading the model then fetches weights and bias; a
 * forward needs both and changes neither. The forward checks the blob against the weights, sizes
 * the full result, decides how much to cut from each side, runs the groups in parallel, and crops
 * last. Without a cut the groups write straight into the caller's output; with one they write into
 * a scratch blob that the Crop layer reads.
 */
#include "nn/layers/depthwise/DeconvolutionDepthWise.h"

#include <cstdint>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/depthwise/GroupedChecks.h"

namespace vorn {

namespace {

constexpr const char* kDeconvDepthwise = "DeconvolutionDepthWise";
// These two pad values are markers, not sizes: they say which side gets the odd cell when a target
// size leaves an uneven cut.
constexpr int kSameSizeEndLast = -233;
constexpr int kSameSizeEndFirst = -234;
// Crop's "every channel".
constexpr int kCropAllChannels = -233;

// Cells to remove from each side of the full result; all zeros means nothing is cut.
struct DeconvDepthwiseCut {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// One marked side is enough to choose the mode for all four. The caller asks for -233 first, so
// that wins where both markers occur.
bool deconv_any_pad(const DeconvolutionDepthWise& l, int value) {
  return l.pad_left == value || l.pad_right == value || l.pad_top == value || l.pad_bottom == value;
}

// What one group's scatter reads.
struct DeconvDepthwiseScatter {
  // The pointers are borrowed from the running forward and its layer, which must outlive the
  // scatter. Each group reads this one shared struct.
  const Mat* bottom;
  Mat* full;
  const float* weights;
  // Null when the layer has no bias; otherwise indexed by the output channel over all groups.
  const float* bias;
  // Distance in cells from a window's top left cell to each tap, with `taps` entries in kernel
  // order.
  const int* offsets;
  int taps;
  int group_inputs;
  int group_outputs;
  int stride_w;
  int stride_h;
  FusedActivationArgs activation;
};

// The output channels of group g: each filled with its bias, then every
// input value of the group, row by row and column by column (the group's
// inputs in order at each position), adds its products with the kernel;
// the activation last, on the finished channel.
void scatter_group(const DeconvDepthwiseScatter& s, int g) {
  const Mat& in = *s.bottom;
  Mat& full = *s.full;
  const long plane = static_cast<long>(full.w) * full.h;
  for (int p = 0; p < s.group_outputs; ++p) {
    const int oc = g * s.group_outputs + p;
    float* out = reinterpret_cast<float*>(full.channel_data(oc));
    const float fill = s.bias != nullptr ? s.bias[oc] : 0.f;
    // The taps below only add, so every cell needs a starting value. Columns and rows that come
    // from the extras get no products and keep this one.
    for (long i = 0; i < plane; ++i) out[i] = fill;
    // Weights lie by output channel, then by input within the group, then by tap. With 2 inputs
    // per group and 9 taps, output channel 3 starts at 3 * 2 * 9 = 54.
    const float* kernel = s.weights + static_cast<size_t>(oc) * s.group_inputs * s.taps;
    for (int i = 0; i < in.h; ++i) {
      for (int j = 0; j < in.w; ++j) {
        // Input cell (i, j) owns the window starting at row i * stride_h and column j * stride_w.
        // Windows overlap when the stride is smaller than the kernel's extent, hence the += below.
        float* origin = out + static_cast<long>(i) * s.stride_h * full.w + static_cast<long>(j) * s.stride_w;
        for (int q = 0; q < s.group_inputs; ++q) {
          const float* channel = reinterpret_cast<const float*>(in.channel_data(g * s.group_inputs + q));
          const float v = channel[static_cast<long>(i) * in.w + j];
          const float* k = kernel + static_cast<size_t>(q) * s.taps;
          for (int t = 0; t < s.taps; ++t) origin[s.offsets[t]] += v * k[t];
        }
      }
    }
    // Must wait until the whole channel is summed, since a cell may collect products from several
    // windows. Other kinds leave the sums as they are.
    if (s.activation.kind >= 1 && s.activation.kind <= 6)
      for (long i = 0; i < plane; ++i) out[i] = activate_scalar(out[i], s.activation);
  }
}

}  // namespace

DeconvolutionDepthWise::DeconvolutionDepthWise()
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
      extra_right(0),
      extra_bottom(0),
      target_w(0),
      target_h(0),
      bias_present(0),
      weight_count(0),
      group_count(1),
      activation_kind(0) {
  single_io = true;
  // The inputs of a group are read again for each of its output channels, so the result must not
  // overwrite them.
  can_run_in_place = false;
}

// The order of reads matters, because later defaults use fields already set. A lone id 4 of -233
// thus reaches all four pads.
int DeconvolutionDepthWise::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_w = pd.get_int(1, 0);
  kernel_h = pd.get_int(11, kernel_w);
  dilation_w = pd.get_int(2, 1);
  dilation_h = pd.get_int(12, dilation_w);
  stride_w = pd.get_int(3, 1);
  stride_h = pd.get_int(13, stride_w);
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  pad_bottom = pd.get_int(16, pad_top);
  extra_right = pd.get_int(18, 0);
  extra_bottom = pd.get_int(19, extra_right);
  target_w = pd.get_int(20, 0);
  target_h = pd.get_int(21, target_w);
  bias_present = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  group_count = pd.get_int(7, 1);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());

  // The forward divides by this count, so zero must not get through.
  if (group_count < 1) {
    diagnostic("%s group_count %d: must be at least 1", kDeconvDepthwise, group_count);
    return kFailed;
  }
  const int sizes[7] = {output_channels, kernel_w, kernel_h, stride_w, stride_h, dilation_w, dilation_h};
  int result = check_at_least_one(kDeconvDepthwise, "output channels, kernel sizes, strides and dilations", sizes, 7);
  const int geometry[12] = {stride_w, stride_h,   dilation_w,  dilation_h,   pad_left, pad_right,
                            pad_top,  pad_bottom, extra_right, extra_bottom, target_w, target_h};
  if (result == 0)
    result = check_window_geometry(kDeconvDepthwise, "strides, dilations, pads, extras and targets", geometry, 12);
  if (result == 0) result = check_kernel_extent(kDeconvDepthwise, dilated_extent(kernel_w, dilation_w));
  if (result == 0) result = check_kernel_extent(kDeconvDepthwise, dilated_extent(kernel_h, dilation_h));
  if (result != 0) return result;
  if (extra_right < 0 || extra_bottom < 0) {
    diagnostic("%s extras %d, %d: cannot be negative", kDeconvDepthwise, extra_right, extra_bottom);
    return kFailed;
  }
  return check_fused_activation_args(kDeconvDepthwise, activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

int DeconvolutionDepthWise::load_model(const ModelBin& mb) {
  return load_grouped_weights(kDeconvDepthwise, mb, weight_count, bias_present, output_channels, false, weights, bias);
}

int DeconvolutionDepthWise::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("%s has no weights", kDeconvDepthwise);
    return kFailed;
  }
  if (bottom.is_empty() || bottom.ndims != 3 || bottom.pack_count != 1 || bottom.elem_bytes != 4) {
    diagnostic("%s takes unpacked three-dimensional float32 blobs, not %d-D with %zu-byte elements packed by %d",
               kDeconvDepthwise, bottom.ndims, bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  // Both counts must divide evenly, as the scatter gives every group the same number of channels.
  if (bottom.c % group_count != 0 || output_channels % group_count != 0) {
    diagnostic("%s: %d input and %d output channels do not split into %d groups", kDeconvDepthwise, bottom.c,
               output_channels, group_count);
    return kEmptyTensor;
  }
  const int taps = kernel_w * kernel_h;
  // Only now is the input channel count known, so the weight count is checked here and not at
  // load. For 8 inputs, 4 outputs, 4 groups and a 3x3 kernel the scatter reads 4 * 2 * 9 = 72
  // weights.
  const int fits =
      check_weights_fit(kDeconvDepthwise, "weight_count", weight_count, output_channels, bottom.c, group_count, taps);
  if (fits != 0) return fits;

  // Worked in 64 bits so that the limit below sees the true size. Width 4, stride 2, an undilated
  // kernel of 3 and no extra give 3 * 2 + 3 = 9.
  const int64_t wide =
      (static_cast<int64_t>(bottom.w) - 1) * stride_w + dilated_extent(kernel_w, dilation_w) + extra_right;
  const int64_t high =
      (static_cast<int64_t>(bottom.h) - 1) * stride_h + dilated_extent(kernel_h, dilation_h) + extra_bottom;
  if (wide > INT32_MAX / 4 || high > INT32_MAX / 4) {
    diagnostic("%s full result %lld x %lld is too large", kDeconvDepthwise, static_cast<long long>(wide),
               static_cast<long long>(high));
    return kFailed;
  }
  const int full_w = static_cast<int>(wide);
  const int full_h = static_cast<int>(high);

  // One positive pad is enough to select the pads as the cut, and any target size is then ignored.
  const bool explicit_cut = pad_left > 0 || pad_right > 0 || pad_top > 0 || pad_bottom > 0;
  const bool sized = target_w >= 1 && target_h >= 1;
  DeconvDepthwiseCut cut;
  if (explicit_cut) {
    cut = {pad_top, pad_bottom, pad_left, pad_right};
  } else if (sized) {
    const int wcut = full_w - target_w;
    const int hcut = full_h - target_h;
    if (wcut < 0 || hcut < 0) {
      diagnostic("%s target %d x %d is larger than the full result %d x %d", kDeconvDepthwise, target_w, target_h,
                 full_w, full_h);
      return kFailed;
    }
    if (deconv_any_pad(*this, kSameSizeEndLast)) {
      // An odd cut puts its spare cell at the bottom and right: 3 rows become 1 at the top and 2
      // at the bottom. The other marker swaps them.
      cut = {hcut / 2, hcut - hcut / 2, wcut / 2, wcut - wcut / 2};
    } else if (deconv_any_pad(*this, kSameSizeEndFirst)) {
      cut = {hcut - hcut / 2, hcut / 2, wcut - wcut / 2, wcut / 2};
    } else {
      // Nothing says where the cut goes: the result would never reach the
      // output.
      diagnostic("%s target %d x %d needs pads of -233 or -234 to say where the cut goes", kDeconvDepthwise, target_w,
                 target_h);
      return kFailed;
    }
  }
  const bool cuts = explicit_cut || sized;
  // Catches a marker left on one side beside a positive pad on another, and pads that would leave
  // no cell.
  if (cuts && (cut.left < 0 || cut.right < 0 || cut.top < 0 || cut.bottom < 0 || cut.left + cut.right >= full_w ||
               cut.top + cut.bottom >= full_h)) {
    diagnostic("%s cuts top %d, bottom %d, left %d, right %d from a %d x %d result", kDeconvDepthwise, cut.top,
               cut.bottom, cut.left, cut.right, full_w, full_h);
    return kEmptyTensor;
  }

  Mat full_blob;
  // With no cut the caller's blob is filled directly, which saves a copy and is why the allocator
  // differs too.
  Mat& full = cuts ? full_blob : top;
  full.create(full_w, full_h, output_channels, 4u, cuts ? opt.scratch_allocator : opt.tensor_allocator);
  if (full.is_empty()) return kEmptyTensor;

  std::vector<int> offsets(static_cast<size_t>(taps));
  // Offsets step by the full width, so they hold for this output size only. An undilated 3x3
  // kernel on width 9 gives 0, 1, 2, 9, 10, 11, 18, 19, 20.
  for (int y = 0, t = 0; y < kernel_h; ++y)
    for (int x = 0; x < kernel_w; ++x) offsets[static_cast<size_t>(t++)] = y * dilation_h * full_w + x * dilation_w;
  const DeconvDepthwiseScatter scatter{&bottom,
                                       &full,
                                       static_cast<const float*>(weights.data),
                                       bias_present != 0 ? static_cast<const float*>(bias.data) : nullptr,
                                       offsets.data(),
                                       taps,
                                       bottom.c / group_count,
                                       output_channels / group_count,
                                       stride_w,
                                       stride_h,
                                       fused_activation_args(activation_kind, activation_args)};
  auto body = [&](int g) { scatter_group(scatter, g); };
  // Groups write disjoint output channels and only read what they share, so they need no locking.
  parallel_run(group_count, opt.thread_count, body);

  if (cuts) {
    ParamDict pd;
    pd.set_int(0, cut.left);
    pd.set_int(1, cut.top);
    pd.set_int(2, 0);
    // Crop gets the size to keep, not the far edge: 9 columns cut by 1 on each side leave 7.
    pd.set_int(3, full_w - cut.left - cut.right);
    pd.set_int(4, full_h - cut.top - cut.bottom);
    pd.set_int(5, kCropAllChannels);
    // Emptied first, so that old contents cannot pass the check below as a result if the crop
    // produces nothing.
    top.release();
    run_layer_once(LayerType::Crop, pd, nullptr, full, top, opt);
  }
  return top.is_empty() ? kEmptyTensor : 0;
}

VORN_DEFINE_LAYER_CLASSES(DeconvolutionDepthWise, generic);

}  // namespace vorn
