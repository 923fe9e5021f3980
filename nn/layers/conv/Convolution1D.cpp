/*
 * Computes one-dimensional convolutions over signals whose rows are channels, with weights from
 * the model or from input blobs. Parameters are read and bounded first, then the weights are
 * loaded, and the CPU form lays them out in create_pipeline before its forward can run. Both
 * forwards check the channel count, pad the signal, derive the output length and run a kernel: a
 * plain loop per output channel in the generic class, the pack pair's kernel in the CPU form.
 * Weights that arrive as inputs are flattened to unpacked floats, which the generic class feeds to
 * the same loop and the CPU form to a one-off inner layer.
 */
#include "nn/layers/conv/Convolution1D.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "nn/layers/conv/Conv1dKernels.h"
#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/conv/ConvInnerRun.h"
#include "nn/layers/conv/PackedWeightLayout.h"
#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// Counts single floats, not packed elements: a row blob with w 6 packed by 4 holds 24 values. An
// empty blob counts 0, whatever its dimensions say.
int conv1d_value_count(const Mat& m) { return m.is_empty() ? 0 : m.w * m.h * m.d * m.c * m.pack_count; }

// The output length for a padded signal; kEmptyTensor, with a message, when
// the dilated kernel is longer than the padded signal (no window may start
// outside it).
int conv1d_output_length(const Mat& padded, int extent, int stride, int& outw) {
  if (padded.w < extent) {
    diagnostic("Convolution1D kernel extent %d exceeds the padded length %d", extent, padded.w);
    return kEmptyTensor;
  }
  // The division drops a tail too short for another step: padded length 10, extent 3 and stride 2
  // give 7 / 2 + 1 = 4 windows, starting at 0, 2, 4 and 6, and the last cell is not read.
  outw = (padded.w - extent) / stride + 1;
  return 0;
}

// Both counts are in unpacked channels, so a packed caller multiplies its rows by the pack first.
// The reference loop steps through the weights by the signal's rows, so a mismatch would shift
// every later channel's kernel and could run past the weights.
int conv1d_check_rows(int rows, int weight_rows) {
  if (rows == weight_rows) return 0;
  diagnostic("Convolution1D weights are for %d input channels, the signal has %d", weight_rows, rows);
  return kFailed;
}

// What the reference loop reads: `weights` ordered output channel, input
// row, tap; `bias` null for none.
struct Conv1dReference {
  // These pointers are borrowed: the blobs and weight arrays belong to the caller and must outlive
  // the parallel run.
  const Mat* padded;
  Mat* top;
  const float* weights;
  const float* bias;
  int kernel_w;
  int dilation;
  int stride;
  // HardSwish's lower bound: (-1 / alpha) * beta.
  FusedActivationArgs activation;
};

// Fills output row p and writes nothing else, which is what lets the channels run in parallel
// without locking.
void conv1d_reference_channel(const Conv1dReference& r, int p) {
  const Mat& in = *r.padded;
  const int rows = in.h;
  // Each output channel owns rows x kernel_w weights: with 2 rows and 3 taps, channel 1 starts at
  // weight 6. The cast comes first so that the product is formed in size_t rather than int.
  const float* kernel = r.weights + static_cast<size_t>(p) * rows * r.kernel_w;
  float* out = reinterpret_cast<float*>(r.top->data) + static_cast<size_t>(p) * r.top->w;
  for (int j = 0; j < r.top->w; ++j) {
    float sum = r.bias != nullptr ? r.bias[p] : 0.f;
    // The weight pointer restarts for each output position and then runs on through all input
    // rows, so the row loop must stay outside the tap loop to match the weight order.
    const float* w = kernel;
    for (int q = 0; q < rows; ++q) {
      // Rows lie in.w floats apart, and the window moves by the stride within its row. The output
      // length keeps the last tap, at j * stride + dilation * (kernel_w - 1), inside the row.
      const float* window =
          static_cast<const float*>(in.data) + static_cast<size_t>(q) * in.w + static_cast<size_t>(j) * r.stride;
      // Dilation spreads the taps over the signal but not over the weights: 3 taps with dilation 2
      // read cells 0, 2 and 4 of the window against three consecutive weights.
      for (int k = 0; k < r.kernel_w; ++k) sum += *w++ * window[k * r.dilation];
    }
    out[j] = activate_scalar(sum, r.activation);
  }
}

// Kernel width, channel count and weights are arguments rather than read from the layer, because
// with weights as inputs they come from the blobs. The stride, dilation and activation are the
// layer's in both cases. The caller must already have matched the weight count to the padded rows.
int run_conv1d_reference(const Convolution1D& layer, const Mat& padded, Mat& top, const float* weights,
                         const float* bias, int kernel_w, int channels_out, const RunOptions& opt) {
  int outw = 0;
  const int result = conv1d_output_length(padded, layer.kernel_extent(kernel_w), layer.stride_x, outw);
  if (result != 0) return result;
  // One row per output channel; the element size carries over from the padded signal, which the
  // callers have checked to be 4 bytes.
  top.create(outw, channels_out, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const Conv1dReference r{&padded,        &top,
                          weights,        bias,
                          kernel_w,       layer.dilation_x,
                          layer.stride_x, fused_activation_args(layer.activation_kind, layer.activation_args)};
  auto body = [&](int p) { conv1d_reference_channel(r, p); };
  parallel_run(channels_out, opt.thread_count, body);
  return 0;
}

// The reference loop addresses the data as plain float rows, so any other element size, packing or
// rank would be misread. `what` names the calling forward in the message.
bool unpacked_float_signal(const Mat& m, const char* what) {
  if (m.pack_count == 1 && m.elem_bytes == 4 && m.ndims == 2) return true;
  diagnostic(
      "Convolution1D's reference %s takes unpacked two-dimensional float32 signals, not %d-D with %zu-byte "
      "elements packed by %d",
      what, m.ndims, m.elem_bytes, m.pack_count);
  return false;
}

// A one-off Flatten of a weight or bias blob, read as unpacked floats.
void flatten_conv1d_blob(const Mat& in, Mat& out, const RunOptions& opt) {
  ParamDict pd;
  // A failure shows as an empty `out`, which the callers test.
  run_layer_once(LayerType::Flatten, pd, nullptr, in, out, opt);
  if (out.is_empty() || out.pack_count == 1) return;
  // Redescribes the same memory with one float per element: w 6 with 16-byte elements packed by 4
  // becomes w 24 with 4-byte elements. The channel step has to follow the new width, and the pack
  // is reset last because the lines above still divide and multiply by it.
  out.w *= out.pack_count;
  out.elem_bytes /= static_cast<size_t>(out.pack_count);
  out.channel_step = out.w;
  out.pack_count = 1;
}

// The element size covers the whole pack, so float32 packed by 4 has 16-byte elements; comparing
// with 4 alone would reject packed blobs.
bool float_blob(const Mat& m) { return !m.is_empty() && m.elem_bytes == 4u * static_cast<size_t>(m.pack_count); }

// The weight (and bias) blobs of a forward with weights as inputs,
// flattened to unpacked floats.
struct Conv1dInputWeights {
  Mat weights;
  Mat bias;  // empty without has_bias
  int kernel_w = 0;
  int channels_out = 0;
};

// kFailed, with a message, for too few inputs, blobs that are not float32
// or a bias blob shorter than the output channels; kEmptyTensor when a
// flattening fails.
int flatten_weight_inputs(const std::vector<Mat>& bottoms, const std::vector<Mat>& tops, int has_bias,
                          const RunOptions& opt, Conv1dInputWeights& out) {
  // The bias blob counts as required when has_bias is set, so the later access to bottoms[2] stays
  // within the vector.
  const size_t needed = has_bias != 0 ? 3 : 2;
  if (bottoms.size() < needed || tops.empty()) {
    diagnostic("Convolution1D with weights as inputs needs %zu inputs, got %zu", needed, bottoms.size());
    return kFailed;
  }
  const Mat& weight_blob = bottoms[1];
  if (!float_blob(weight_blob) || (has_bias != 0 && !float_blob(bottoms[2]))) {
    diagnostic("Convolution1D with weights as inputs takes float32 weight and bias blobs");
    return kFailed;
  }
  // The shape is taken before flattening, which leaves just one long row. Channels are counted
  // unpacked: c 2 packed by 4 means 8 output channels.
  out.kernel_w = weight_blob.w;
  out.channels_out = weight_blob.c * weight_blob.pack_count;
  flatten_conv1d_blob(weight_blob, out.weights, opt);
  if (out.weights.is_empty()) return kEmptyTensor;
  if (has_bias != 0) {
    flatten_conv1d_blob(bottoms[2], out.bias, opt);
    if (out.bias.is_empty()) return kEmptyTensor;
    // Every output channel reads its bias value.
    if (conv1d_value_count(out.bias) < out.channels_out) {
      diagnostic("Convolution1D bias blob holds %d values for %d output channels", conv1d_value_count(out.bias),
                 out.channels_out);
      return kFailed;
    }
  }
  return 0;
}
}  // namespace

Convolution1D::Convolution1D()
    : output_channels(0),
      kernel_width(0),
      dilation_x(1),
      stride_x(1),
      pad_left(0),
      pad_right(0),
      pad_fill(0.f),
      has_bias(0),
      weight_count(0),
      activation_kind(0),
      weights_from_inputs(0) {
  // One input and one output is the default; load_param clears this when the weights come as
  // further inputs.
  single_io = true;
}

// Recovers the input channels from the weight count: 96 weights with 3 taps and 8 output channels
// are for 4 inputs. The division is exact for weights from the file, as load_param rejects other
// counts, and the guard avoids dividing by zero while the sizes are unset.
int Convolution1D::num_input() const {
  if (kernel_width <= 0 || output_channels <= 0) return 0;
  return weight_count / kernel_width / output_channels;
}

int Convolution1D::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_width = pd.get_int(1, 0);
  dilation_x = pd.get_int(2, 1);
  stride_x = pd.get_int(3, 1);
  pad_left = pd.get_int(4, 0);
  // Defaults to the left padding, so pad_left must be read before it.
  pad_right = pd.get_int(15, pad_left);
  pad_fill = pd.get_float(18, 0.f);
  has_bias = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());
  weights_from_inputs = pd.get_int(19, 0);
  if (weights_from_inputs != 0) single_io = false;

  if (output_channels < 1 || stride_x < 1 || dilation_x < 1) {
    diagnostic("Convolution1D needs output channels, stride and dilation of at least 1, got %d, %d, %d",
               output_channels, stride_x, dilation_x);
    return kFailed;
  }
  // The sizes are held in 64 bits so that a large dilated extent can be compared with the limit
  // before it is used as an int.
  const struct {
    const char* name;
    int64_t value;
  } sizes[] = {{"stride", stride_x},
               {"dilation", dilation_x},
               {"pad_left", pad_left},
               {"pad_right", pad_right},
               {"kernel extent", dilated_extent(dilation_x, kernel_width)}};
  for (const auto& size : sizes)
    if (check_conv_geometry("Convolution1D", size.name, size.value) != 0) return kFailed;
  // With weights as inputs the kernel width and weight count are taken from the blobs at each
  // forward, so the parameters are not checked here.
  if (weights_from_inputs == 0) {
    if (kernel_width < 1) {
      diagnostic("Convolution1D kernel width %d: must be at least 1", kernel_width);
      return kFailed;
    }
    const int checked =
        check_conv_weight_count("Convolution1D", weight_count, static_cast<int64_t>(kernel_width) * output_channels,
                                "kernel width x output channels");
    if (checked != 0) return checked;
  }
  return check_fused_activation_args("Convolution1D", activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

int Convolution1D::load_model(const ModelBin& mb) {
  // Nothing is read and `weights` stays empty, which is why create_pipeline returns early on the
  // same flag.
  if (weights_from_inputs != 0) return 0;
  return load_conv_weights("Convolution1D", mb, weight_count, has_bias, output_channels, weights, bias);
}

// The border follows the dilated extent rather than the tap count: 3 taps with dilation 2 span 5
// cells. The width is passed in because a kernel blob may differ from kernel_width.
void Convolution1D::pad_input(const Mat& bottom, Mat& padded, int kernel_w, const RunOptions& opt) const {
  const ConvBorder border = conv_border_1d(bottom.w, kernel_extent(kernel_w), stride_x, pad_left, pad_right);
  pad_for_convolution(bottom, padded, border, pad_fill, opt);
}

// Needs no prepared pipeline, since it reads the weights in their loaded order. The row check
// comes before padding, so a mismatched signal costs no allocation.
int Convolution1D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights.is_empty()) {
    diagnostic("Convolution1D has no weights");
    return kFailed;
  }
  if (!unpacked_float_signal(bottom, "forward")) return kFailed;
  const int checked = conv1d_check_rows(bottom.h, num_input());
  if (checked != 0) return checked;
  Mat padded;
  pad_input(bottom, padded, kernel_width, opt);
  if (padded.is_empty()) return kEmptyTensor;
  return run_conv1d_reference(*this, padded, top, static_cast<const float*>(weights.data),
                              has_bias != 0 ? static_cast<const float*>(bias.data) : nullptr, kernel_width,
                              output_channels, opt);
}

int Convolution1D::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  // With no inputs at all this check is skipped, and flatten_weight_inputs reports the missing
  // blobs instead.
  if (!bottoms.empty() && !unpacked_float_signal(bottoms[0], "forward with weights as inputs")) return kFailed;
  Conv1dInputWeights blobs;
  const int flattened = flatten_weight_inputs(bottoms, tops, has_bias, opt, blobs);
  if (flattened != 0) return flattened;
  const Mat& signal = bottoms[0];
  // The loop will read exactly this many weights: 8 output channels, 4 signal rows and 3 taps need
  // 96. The 64-bit product keeps large blob shapes from wrapping into a false match.
  const int64_t wanted = static_cast<int64_t>(blobs.channels_out) * signal.h * blobs.kernel_w;
  if (conv1d_value_count(blobs.weights) != wanted) {
    diagnostic("Convolution1D weight blob holds %d values, %d input channels need %lld",
               conv1d_value_count(blobs.weights), signal.h, static_cast<long long>(wanted));
    return kFailed;
  }
  // A kernel blob of any width: its dilated extent is bounded like the
  // parameters' before the border arithmetic uses it.
  if (check_conv_geometry("Convolution1D", "kernel blob extent", dilated_extent(dilation_x, blobs.kernel_w)) != 0)
    return kFailed;
  Mat padded;
  pad_input(signal, padded, blobs.kernel_w, opt);
  if (padded.is_empty()) return kEmptyTensor;
  // tops[0] exists, because flatten_weight_inputs has already refused an empty output list.
  return run_conv1d_reference(*this, padded, tops[0], static_cast<const float*>(blobs.weights.data),
                              has_bias != 0 ? static_cast<const float*>(blobs.bias.data) : nullptr, blobs.kernel_w,
                              blobs.channels_out, opt);
}

// Chooses the packs from the channel counts and the CPU level, or 1 and 1 with packing off, and
// stores the weights in that layout. The loaded weights are kept, as the unpacked forward reads
// them. With weights as inputs there is nothing to lay out, and the inner layer does its own
// preparation.
template <CpuLevel L>
int LayerForm<Convolution1D, L>::create_pipeline(const RunOptions& opt) {
  if (weights_from_inputs != 0) return 0;
  if (weights.is_empty()) {
    diagnostic("Convolution1D has no weights to lay out");
    return kFailed;
  }
  const int num_in = num_input();
  const int in_pack = opt.enable_packed_layout ? direct_pack_for(L, num_in) : 1;
  const int out_pack = opt.enable_packed_layout ? direct_pack_for(L, output_channels) : 1;
  build_packed_weight_layout(weights, kernel_width, num_in, output_channels, in_pack, out_pack, weights_transformed);
  if (weights_transformed.is_empty()) {
    diagnostic("Convolution1D: the packed weights (%d x %d x %d) cannot be made", kernel_width, num_in / in_pack,
               output_channels / out_pack);
    return kEmptyTensor;
  }
  return 0;
}

// Runs the kernel for the signal's pack and the output pack. The output pack is recomputed by the
// rule create_pipeline used, so both calls need the same packed-layout setting unless the pair is
// unpacked.
template <CpuLevel L>
int LayerForm<Convolution1D, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (weights_transformed.is_empty()) {
    diagnostic("Convolution1D forward before its pipeline was made");
    return kFailed;
  }
  const int elempack = bottom.pack_count;
  if (bottom.ndims != 2 || bottom.elem_bytes != 4u * static_cast<size_t>(elempack)) {
    diagnostic("Convolution1D takes two-dimensional float32 signals, not %d-D with %zu-byte elements packed by %d",
               bottom.ndims, bottom.elem_bytes, elempack);
    return kFailed;
  }
  // Rows of a packed signal are channel groups: 2 rows packed by 4 are 8 input channels.
  const int checked = conv1d_check_rows(bottom.h * elempack, num_input());
  if (checked != 0) return checked;
  const int out_pack = opt.enable_packed_layout ? direct_pack_for(L, output_channels) : 1;
  // The layout was made for the packs that packing on or off gave at
  // preparation; another input pack finds no weights to read.
  const char* member = conv1d_member_name(L, elempack, out_pack);
  // The unpacked pair reads the loaded weights, so the layout's shape does not matter to it.
  // Otherwise the shape must multiply back to the channel counts: 8 inputs laid out by 4 give h 2,
  // which fits a signal packed by 4 (2 x 4 = 8) but not one packed by 8.
  const bool layout_fits = (elempack == 1 && out_pack == 1) || (weights_transformed.h * elempack == num_input() &&
                                                                weights_transformed.c * out_pack == output_channels);
  if (member == nullptr || !layout_fits) {
    diagnostic("Convolution1D has no kernel for signals packed by %d into outputs packed by %d", elempack, out_pack);
    return kFailed;
  }
  Mat padded;
  pad_input(bottom, padded, kernel_width, opt);
  if (padded.is_empty()) return kEmptyTensor;
  int outw = 0;
  const int result = conv1d_output_length(padded, kernel_extent(kernel_width), stride_x, outw);
  if (result != 0) return result;
  // Dividing by the input pack gives the bytes of one lane, so the element size is right when the
  // packs differ: 8 channels packed by 4 become 2 rows of 16-byte elements.
  top.create(outw, output_channels / out_pack, static_cast<size_t>(out_pack) * (bottom.elem_bytes / elempack), out_pack,
             opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const Conv1dOperands operands{padded, top, elempack * out_pack == 1 ? weights : weights_transformed, *this};
  return conv1d_run(L, operands, opt) ? 0 : kFailed;
}

// Builds a temporary layer whose own weights are the flattened blobs, so they go through the same
// packed layout and kernels as weights from a file. Id 19 is left unset, so the inner layer takes
// them as loaded weights and does not come back here.
template <CpuLevel L>
int LayerForm<Convolution1D, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                               const RunOptions& opt) const {
  Conv1dInputWeights blobs;
  const int flattened = flatten_weight_inputs(bottoms, tops, has_bias, opt, blobs);
  if (flattened != 0) return flattened;
  std::unique_ptr<Layer> inner(make_layer_by_index(LayerType::Convolution1D));
  if (!inner) {
    diagnostic("Convolution1D: no inner Convolution1D layer for weights as inputs");
    return kFailed;
  }
  ParamDict pd;
  // The sizes come from the blobs, not from this layer's fields; stride, dilation, padding and
  // activation are passed on unchanged.
  pd.set_int(0, blobs.channels_out);
  pd.set_int(1, blobs.kernel_w);
  pd.set_int(2, dilation_x);
  pd.set_int(3, stride_x);
  pd.set_int(4, pad_left);
  pd.set_int(15, pad_right);
  pd.set_float(18, pad_fill);
  pd.set_int(5, has_bias);
  // After flattening, w is the total number of weights, which the inner load_param checks against
  // kernel width x output channels.
  pd.set_int(6, blobs.weights.w);
  pd.set_int(9, activation_kind);
  pd.set_array(10, activation_args);
  return run_inner_with_weights(*inner, pd, blobs.weights, blobs.bias, bottoms[0], tops[0], opt);
}

VORN_DEFINE_LAYER_CLASSES(Convolution1D, cpu_forms);

}  // namespace vorn
