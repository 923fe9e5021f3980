/*
 * Computes a transposed convolution by scattering: every input value, times the kernel, is added
 * into a window of a larger full output, and overlapping windows sum. load_param settles and
 * checks the sizes, load_model fetches the weights, and forward sizes the full output, decides
 * what to cut from its borders and fills one output channel per parallel task, activation
 * included. When there is something to cut, the full output is a scratch blob and a one-off Crop
 * makes the result; otherwise the scatter writes straight into the caller's blob.
 */
#include "nn/layers/conv/Deconvolution.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "nn/layers/conv/ConvChecks.h"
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

// Pad values that ask for an even split of the surplus and say where an odd cell goes. Of 5
// surplus rows, -233 cuts 2 at the top and 3 at the bottom, -234 cuts 3 and 2.
constexpr int kDeconvEndLast = -233;
constexpr int kDeconvEndFirst = -234;
// Crop's "size not given" for the channel axis: every channel.
constexpr int kDeconvAllChannels = -233;

// Rows and columns to drop from each side of the full output. forward fills it by position, so the
// field order top, bottom, left, right must stay.
struct DeconvCut {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// One side holding the value is enough, so a sentinel need not be repeated on all four.
bool any_pad(const Deconvolution& l, int value) {
  return l.pad_left == value || l.pad_right == value || l.pad_top == value || l.pad_bottom == value;
}

bool any_pad_positive(const Deconvolution& l) {
  return l.pad_left > 0 || l.pad_right > 0 || l.pad_top > 0 || l.pad_bottom > 0;
}

// The block of `full` from row top and column left, every channel, through a
// one-off Crop into `top_blob` (the caller's allocator). Amounts that cut
// more than the full output holds are reported and leave it empty.
void cut_full_output(const Mat& full, Mat& top_blob, const DeconvCut& cut, const RunOptions& opt) {
  if (cut.left + cut.right > full.w || cut.top + cut.bottom > full.h) {
    diagnostic("Deconvolution cuts top %d, bottom %d, left %d, right %d from a %d x %d output", cut.top, cut.bottom,
               cut.left, cut.right, full.w, full.h);
    return;
  }
  // Ids 0 to 2 are the offsets along width, height and channels, and 3 to 5 the sizes kept. A
  // width of 9 cut by 1 on each side keeps 7 from column 1.
  ParamDict pd;
  pd.set_int(0, cut.left);
  pd.set_int(1, cut.top);
  pd.set_int(2, 0);
  pd.set_int(3, full.w - cut.left - cut.right);
  pd.set_int(4, full.h - cut.top - cut.bottom);
  pd.set_int(5, kDeconvAllChannels);
  run_layer_once(LayerType::Crop, pd, nullptr, full, top_blob, opt);
}

// What one output channel's scatter reads.
struct DeconvScatter {
  // The pointers are borrowed from forward, which keeps their targets alive until the parallel run
  // ends; `bias` is null for a layer without one.
  const Mat* bottom;
  Mat* full;
  const float* weights;
  const float* bias;
  // Holds maxk steps, in elements, from a window's top left cell to each tap, valid only for the
  // width of `full`.
  const int* offsets;
  int maxk;
  int stride_x;
  int stride_y;
  FusedActivationArgs activation;
};

// Fills channel p of the full output. It writes to no other channel, which lets forward run the
// channels in parallel although windows overlap inside one.
void scatter_output_channel(const DeconvScatter& s, int p) {
  const Mat& in = *s.bottom;
  Mat& full = *s.full;
  float* out = reinterpret_cast<float*>(full.channel_data(p));
  const long plane = static_cast<long>(full.w) * full.h;
  const float fill = s.bias != nullptr ? s.bias[p] : 0.f;
  // The sums build on what is already there, so every cell needs a start value, and setting the
  // bias here adds it exactly once however many windows cover the cell. Cells that no tap reaches,
  // such as those of the output pad, keep the bare bias.
  for (long i = 0; i < plane; ++i) out[i] = fill;
  // Weights are ordered by output channel, then input channel, then tap: with 3 input channels and
  // 9 taps, output channel 2 starts at 2 * 3 * 9 = 54.
  const float* kernel = s.weights + static_cast<size_t>(p) * in.c * s.maxk;
  for (int i = 0; i < in.h; ++i) {
    for (int j = 0; j < in.w; ++j) {
      // The stride moves the output window here, not the input: input cell (i, j) lands at row i *
      // stride_y, column j * stride_x.
      float* origin = out + static_cast<long>(i) * s.stride_y * full.w + static_cast<long>(j) * s.stride_x;
      for (int q = 0; q < in.c; ++q) {
        const float v = reinterpret_cast<const float*>(in.channel_data(q))[static_cast<long>(i) * in.w + j];
        const float* k = kernel + static_cast<size_t>(q) * s.maxk;
        for (int t = 0; t < s.maxk; ++t) origin[s.offsets[t]] += v * k[t];
      }
    }
  }
  // Only kinds 1 to 4 are applied here; 5, 6 and the rest leave the sums.
  if (s.activation.kind >= 1 && s.activation.kind <= 4)
    for (long i = 0; i < plane; ++i) out[i] = activate_scalar(out[i], s.activation, HardSwishLowerBound::by_quotient);
}

}  // namespace

Deconvolution::Deconvolution()
    : output_channels(0),
      kernel_width(0),
      kernel_height(0),
      dilation_x(1),
      dilation_y(1),
      stride_x(1),
      stride_y(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      output_pad_right(0),
      output_pad_bottom(0),
      output_width(0),
      output_height(0),
      has_bias(0),
      weight_count(0),
      activation_kind(0) {
  single_io = true;
}

// Derived from the weight count: 1728 weights, a 3 x 3 kernel and 16 output channels give 12. The
// guard keeps a layer without loaded parameters from dividing by zero.
int Deconvolution::num_input() const {
  if (kernel_area() <= 0 || output_channels <= 0) return 0;
  return weight_count / kernel_area() / output_channels;
}

// The reads must keep their order, because defaults name fields read just before. A kernel_width
// of 3 alone gives 3 x 3, and pad_left alone sets all four pads, pad_bottom by way of pad_top; a
// sentinel spreads the same way.
int Deconvolution::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_width = pd.get_int(1, 0);
  kernel_height = pd.get_int(11, kernel_width);
  dilation_x = pd.get_int(2, 1);
  dilation_y = pd.get_int(12, dilation_x);
  stride_x = pd.get_int(3, 1);
  stride_y = pd.get_int(13, stride_x);
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  pad_bottom = pd.get_int(16, pad_top);
  output_pad_right = pd.get_int(18, 0);
  output_pad_bottom = pd.get_int(19, output_pad_right);
  output_width = pd.get_int(20, 0);
  output_height = pd.get_int(21, output_width);
  has_bias = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());

  if (output_channels < 1 || kernel_width < 1 || kernel_height < 1 || stride_x < 1 || stride_y < 1 || dilation_x < 1 ||
      dilation_y < 1) {
    diagnostic(
        "Deconvolution needs output channels, kernel sizes, strides and dilations of at least 1, got %d, "
        "%d x %d, %d x %d, %d x %d",
        output_channels, kernel_width, kernel_height, stride_x, stride_y, dilation_x, dilation_y);
    return kFailed;
  }
  if (output_pad_right < 0 || output_pad_bottom < 0) {
    diagnostic("Deconvolution output pads %d, %d: cannot be negative", output_pad_right, output_pad_bottom);
    return kFailed;
  }
  // The values are held in 64 bits because the kernel extents grow with dilation times kernel
  // size. The names go into the check so that a refusal can tell which one it was.
  const struct {
    const char* name;
    int64_t value;
  } sizes[] = {{"stride_x", stride_x},
               {"stride_y", stride_y},
               {"pad_left", pad_left},
               {"pad_right", pad_right},
               {"pad_top", pad_top},
               {"pad_bottom", pad_bottom},
               {"output_pad_right", output_pad_right},
               {"output_pad_bottom", output_pad_bottom},
               {"output_width", output_width},
               {"output_height", output_height},
               {"kernel extent x", dilated_extent(dilation_x, kernel_width)},
               {"kernel extent y", dilated_extent(dilation_y, kernel_height)}};
  for (const auto& size : sizes)
    if (check_conv_geometry("Deconvolution", size.name, size.value) != 0) return kFailed;
  // The cast comes before the products, so that large kernel sizes and channel counts multiply in
  // 64 bits.
  const int checked = check_conv_weight_count("Deconvolution", weight_count,
                                              static_cast<int64_t>(kernel_width) * kernel_height * output_channels,
                                              "kernel area x output channels");
  if (checked != 0) return checked;
  // Kinds 5 and 6 are not applied by this layer, so only 2 and 3 read
  // arguments.
  const int needed = activation_kind == 2 || activation_kind == 3 ? fused_activation_arg_count(activation_kind) : 0;
  return check_fused_activation_args("Deconvolution", activation_kind, activation_args, needed);
}

int Deconvolution::load_model(const ModelBin& mb) {
  return load_conv_weights("Deconvolution", mb, weight_count, has_bias, output_channels, weights, bias);
}

int Deconvolution::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("Deconvolution has no weights");
    return kFailed;
  }
  if (bottom.ndims != 3 || bottom.pack_count != 1 || bottom.elem_bytes != 4) {
    diagnostic(
        "Deconvolution takes unpacked three-dimensional float32 blobs, not %d-D with %zu-byte elements "
        "packed by %d",
        bottom.ndims, bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  const int checked = check_conv_input_channels("Deconvolution", num_input(), bottom.c);
  if (checked != 0) return checked;
  // The full output grows with the blob: its size is made wide and refused
  // when it does not fit a blob's side.
  const int64_t wide_w =
      (int64_t{bottom.w} - 1) * stride_x + dilated_extent(dilation_x, kernel_width) + output_pad_right;
  // With 4 rows, stride 2, a kernel of 3, dilation 1 and an output pad of 1, this gives 3 * 2 + 3
  // + 1 = 10.
  const int64_t wide_h =
      (int64_t{bottom.h} - 1) * stride_y + dilated_extent(dilation_y, kernel_height) + output_pad_bottom;
  // The sides are tested before their product; once both are within INT_MAX the product fits 64
  // bits.
  if (wide_w > INT_MAX || wide_h > INT_MAX || wide_w * wide_h > INT_MAX) {
    diagnostic("Deconvolution full output %lld x %lld does not fit a blob", static_cast<long long>(wide_w),
               static_cast<long long>(wide_h));
    return kFailed;
  }
  const int full_w = static_cast<int>(wide_w);
  const int full_h = static_cast<int>(wide_h);
  // A positive pad takes precedence over a requested output size, which is then ignored. The size
  // counts only when both of its sides are given.
  const bool explicit_cut = any_pad_positive(*this);
  const bool sized = output_width >= 1 && output_height >= 1;
  DeconvCut cut;
  if (explicit_cut) {
    cut = {pad_top, pad_bottom, pad_left, pad_right};
  } else if (sized) {
    const int wcut = full_w - output_width;
    const int hcut = full_h - output_height;
    if (wcut < 0 || hcut < 0) {
      diagnostic("Deconvolution output %d x %d is larger than the full output %d x %d", output_width, output_height,
                 full_w, full_h);
      return kFailed;
    }
    // With both sentinels present, -233 wins.
    if (any_pad(*this, kDeconvEndFirst) && !any_pad(*this, kDeconvEndLast)) {
      // Halving rounds down, so the remainder goes to the first side: hcut = 5 gives 3 at the top
      // and 2 at the bottom.
      cut = {hcut - hcut / 2, hcut / 2, wcut - wcut / 2, wcut / 2};
    } else {
      // -233, and a requested size without any sentinel alike: the odd row
      // and column go at the end.
      cut = {hcut / 2, hcut - hcut / 2, wcut / 2, wcut - wcut / 2};
    }
  }
  const bool cuts = explicit_cut || sized;

  Mat full_blob;
  Mat& full = cuts ? full_blob : top;
  // An output about to be cut is temporary and comes from the scratch allocator; without a cut
  // this blob is the result itself and must come from the caller's.
  full.create(full_w, full_h, output_channels, bottom.elem_bytes, cuts ? opt.scratch_allocator : opt.tensor_allocator);
  if (full.is_empty()) return kEmptyTensor;

  // Tap offsets inside the full output, row outer, column inner.
  std::vector<int> offsets(static_cast<size_t>(kernel_area()));
  // With a 3 x 3 kernel, dilation 2 and a full width of 10, the first two rows give 0, 2, 4 and
  // 20, 22, 24.
  for (int y = 0, t = 0; y < kernel_height; ++y)
    for (int x = 0; x < kernel_width; ++x) offsets[t++] = dilation_y * y * full_w + dilation_x * x;
  const DeconvScatter scatter{&bottom,
                              &full,
                              static_cast<const float*>(weights.data),
                              has_bias != 0 ? static_cast<const float*>(bias.data) : nullptr,
                              offsets.data(),
                              kernel_area(),
                              stride_x,
                              stride_y,
                              fused_activation_args(activation_kind, activation_args)};
  auto body = [&](int p) { scatter_output_channel(scatter, p); };
  parallel_run(output_channels, opt.thread_count, body);

  if (cuts) {
    // Released first, so that a cut that fails leaves `top` empty and the check below reports it,
    // instead of passing off the blob's old contents as a result.
    top.release();
    cut_full_output(full, top, cut, opt);
  }
  return top.is_empty() ? kEmptyTensor : 0;
}

VORN_DEFINE_LAYER_CLASSES(Deconvolution, generic);

}  // namespace vorn
