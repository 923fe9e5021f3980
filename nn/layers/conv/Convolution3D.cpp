/*
 * Convolves unpacked four-dimensional float32 blobs, with a separate stride, dilation and padding
 * for width, height and depth. Loading the parameters checks that the weight count fits the kernel
 * volume, and the weights follow in the order the loop reads them. The forward checks the input,
 * pads it, derives the output size and turns the kernel into a table of cell offsets within one
 * padded channel. Output channels are then computed in parallel, sharing the padded input, the
 * weights and that table and each writing its own part of the output.
 */
#include "nn/layers/conv/Convolution3D.h"

#include <cstdint>
#include <vector>

#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Cells spanned from the first tap to the last: 3 taps with dilation 2 span 5, and a single tap
// spans 1 whatever the dilation.
int extent_of(int kernel, int dilation) { return dilation * (kernel - 1) + 1; }

// What one output channel of the loop reads.
struct VolumeLoop {
  // The pointers are borrowed from the forward's locals and the layer, so they must stay valid
  // until the parallel run ends.
  const Mat* padded;
  Mat* top;
  const float* weights;
  const float* bias;
  // Holds maxk entries, valid just for the padded width and height they were computed from.
  const int* offsets;
  int maxk;
  int stride_x;
  int stride_y;
  int stride_z;
  FusedActivationArgs activation;
};

// Computes output channel p. `out` advances by one float per cell, so the loops must run depth,
// row, column to match the order of cells in the channel.
void volume_output_channel(const VolumeLoop& l, int p) {
  const Mat& in = *l.padded;
  const Mat& top = *l.top;
  float* out = reinterpret_cast<float*>(top.channel_data(p));
  // Weights are ordered output channel, input channel, tap: with 2 input channels and 27 taps,
  // channel 1 starts at weight 54.
  const float* kernel = l.weights + static_cast<size_t>(p) * in.c * l.maxk;
  const long slice = static_cast<long>(in.w) * in.h;
  for (int z = 0; z < top.d; ++z) {
    for (int i = 0; i < top.h; ++i) {
      for (int j = 0; j < top.w; ++j) {
        float sum = l.bias != nullptr ? l.bias[p] : 0.f;
        const float* k = kernel;
        // Each input channel has its own maxk weights, while the tap offsets are the same for all
        // of them.
        for (int q = 0; q < in.c; ++q, k += l.maxk) {
          // The window's first cell: whole slices for the depth step, whole rows for the vertical
          // step, then columns. Each channel's start is asked for separately rather than assuming
          // that channels follow each other without a gap.
          const float* origin = reinterpret_cast<const float*>(in.channel_data(q)) + z * l.stride_z * slice +
                                static_cast<long>(i) * l.stride_y * in.w + static_cast<long>(j) * l.stride_x;
          for (int t = 0; t < l.maxk; ++t) sum += origin[l.offsets[t]] * k[t];
        }
        *out++ = activate_scalar(sum, l.activation, HardSwishLowerBound::by_quotient);
      }
    }
  }
}

}  // namespace

Convolution3D::Convolution3D()
    : output_channels(0),
      kernel_width(0),
      kernel_height(0),
      kernel_depth(0),
      dilation_x(1),
      dilation_y(1),
      dilation_z(1),
      stride_x(1),
      stride_y(1),
      stride_z(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      pad_front(0),
      pad_behind(0),
      pad_fill(0.f),
      has_bias(0),
      weight_count(0),
      activation_kind(0) {
  single_io = true;
}

// For example, 864 weights with a 3 x 3 x 3 kernel and 8 output channels are for 864 / 27 / 8 = 4
// input channels. Gives 0 instead of dividing by zero while the sizes are unset.
int Convolution3D::num_input() const {
  if (kernel_volume() <= 0 || output_channels <= 0) return 0;
  return weight_count / kernel_volume() / output_channels;
}

// The order of reads matters, because many defaults name a field read earlier. A kernel width
// alone gives a cube, and a left padding of 1 alone gives 1 on all six sides.
int Convolution3D::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_width = pd.get_int(1, 0);
  kernel_height = pd.get_int(11, kernel_width);
  kernel_depth = pd.get_int(21, kernel_width);
  dilation_x = pd.get_int(2, 1);
  dilation_y = pd.get_int(12, dilation_x);
  dilation_z = pd.get_int(22, dilation_x);
  stride_x = pd.get_int(3, 1);
  stride_y = pd.get_int(13, stride_x);
  stride_z = pd.get_int(23, stride_x);
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  // Follows the top padding rather than the left one, so setting the top alone changes both
  // vertical sides; pad_behind follows pad_front in the same way.
  pad_bottom = pd.get_int(16, pad_top);
  pad_front = pd.get_int(24, pad_left);
  pad_behind = pd.get_int(17, pad_front);
  pad_fill = pd.get_float(18, 0.f);
  has_bias = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());

  if (output_channels < 1 || kernel_width < 1 || kernel_height < 1 || kernel_depth < 1 || stride_x < 1 ||
      stride_y < 1 || stride_z < 1 || dilation_x < 1 || dilation_y < 1 || dilation_z < 1) {
    diagnostic(
        "Convolution3D needs output channels, kernel sizes, strides and dilations of at least 1, got %d, "
        "%d x %d x %d, %d x %d x %d, %d x %d x %d",
        output_channels, kernel_width, kernel_height, kernel_depth, stride_x, stride_y, stride_z, dilation_x,
        dilation_y, dilation_z);
    return kFailed;
  }
  // The product is formed in 64 bits, as three kernel sizes times the output channels can exceed
  // int. A count that passes makes num_input an exact division.
  const int checked =
      check_conv_weight_count("Convolution3D", weight_count,
                              static_cast<int64_t>(kernel_width) * kernel_height * kernel_depth * output_channels,
                              "kernel volume x output channels");
  if (checked != 0) return checked;
  const int needed = fused_activation_arg_count(activation_kind);
  return check_fused_activation_args("Convolution3D", activation_kind, activation_args, needed);
}

int Convolution3D::load_model(const ModelBin& mb) {
  return load_conv_weights("Convolution3D", mb, weight_count, has_bias, output_channels, weights, bias);
}

void Convolution3D::pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const {
  // Both sides of each axis, in x, y, z order, the same axis order as the geometry below.
  const int pads[6] = {pad_left, pad_right, pad_top, pad_bottom, pad_front, pad_behind};
  const VolumeGeometry geometry{bottom.w,
                                bottom.h,
                                bottom.d,
                                extent_of(kernel_width, dilation_x),
                                extent_of(kernel_height, dilation_y),
                                extent_of(kernel_depth, dilation_z),
                                stride_x,
                                stride_y,
                                stride_z};
  pad_for_convolution(bottom, padded, conv_border_3d(geometry, pads), pad_fill, opt);
}

// Works in the order the data needs: input checks, padding, output size, tap offsets, then the
// loop. A failed allocation, or a kernel larger than the padded input, returns kEmptyTensor.
int Convolution3D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("Convolution3D has no weights");
    return kFailed;
  }
  if (bottom.ndims != 4 || bottom.pack_count != 1 || bottom.elem_bytes != 4) {
    diagnostic(
        "Convolution3D takes unpacked four-dimensional float32 blobs, not %d-D with %zu-byte elements "
        "packed by %d",
        bottom.ndims, bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  // The loop steps through the weights by the input's channel count, so a different count would
  // read the wrong kernels.
  const int checked = check_conv_input_channels("Convolution3D", num_input(), bottom.c);
  if (checked != 0) return checked;
  // Padding runs with packing turned off in a copy of the options, since the loop needs one float
  // per element.
  RunOptions unpacked_opt = opt;
  unpacked_opt.enable_packed_layout = false;
  Mat padded;
  pad_input(bottom, padded, unpacked_opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int extent_x = extent_of(kernel_width, dilation_x);
  const int extent_y = extent_of(kernel_height, dilation_y);
  const int extent_z = extent_of(kernel_depth, dilation_z);
  // Must come before the size formula, whose division rounds toward zero: padded width 4, extent 5
  // and stride 2 would give -1 / 2 + 1 = 1, a window reaching outside the blob.
  if (padded.w < extent_x || padded.h < extent_y || padded.d < extent_z) {
    diagnostic("Convolution3D kernel extent %d x %d x %d exceeds the padded input %d x %d x %d", extent_x, extent_y,
               extent_z, padded.w, padded.h, padded.d);
    return kEmptyTensor;
  }
  // Windows that fit, counting the first: padded width 9, extent 3 and stride 2 give 6 / 2 + 1 =
  // 4.
  const int out_w = (padded.w - extent_x) / stride_x + 1;
  const int out_h = (padded.h - extent_y) / stride_y + 1;
  const int out_d = (padded.d - extent_z) / stride_z + 1;
  top.create(out_w, out_h, out_d, output_channels, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // Tap offsets inside a padded channel: depth outer, then row, then column.
  std::vector<int> offsets(static_cast<size_t>(kernel_volume()));
  // The order must match the taps in the weights, and the steps use the padded sizes, so the table
  // is built after padding. With a padded slice 6 wide and 5 high and dilation 1, the tap at z 1,
  // y 1, x 2 lies at 30 + 6 + 2 = 38.
  for (int z = 0, t = 0; z < kernel_depth; ++z)
    for (int y = 0; y < kernel_height; ++y)
      for (int x = 0; x < kernel_width; ++x)
        offsets[t++] = dilation_z * z * padded.h * padded.w + dilation_y * y * padded.w + dilation_x * x;
  const VolumeLoop loop{&padded,
                        &top,
                        static_cast<const float*>(weights.data),
                        has_bias != 0 ? static_cast<const float*>(bias.data) : nullptr,
                        offsets.data(),
                        kernel_volume(),
                        stride_x,
                        stride_y,
                        stride_z,
                        fused_activation_args(activation_kind, activation_args)};
  auto body = [&](int p) { volume_output_channel(loop, p); };
  parallel_run(output_channels, opt.thread_count, body);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Convolution3D, generic);

}  // namespace vorn
