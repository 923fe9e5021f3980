/*
 * Implements the plain, unpacked form of 2D convolution, in float32 and in int8, with a fused
 * activation. load_param reads and bounds the shape, load_model reads the arrays that shape calls
 * for, and create_pipeline may replace the float weights with int8 ones; they must run in that
 * order before forward. From then on the byte size of `weights`, together with the int8 option,
 * selects the path: forward_int8, a one-off InnerProduct layer, or the float loop. forward_multi
 * takes kernel and bias from input blobs instead and shares the float loop. Each loop runs in
 * parallel over output channels, which write to separate channels of the output.
 */
#include "nn/layers/conv/Convolution.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "nn/layers/conv/ConvChecks.h"
#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

// A one-off Flatten layer: the blob's values in logical order, one axis.
void flatten_blob(const Mat& in, Mat& out, const RunOptions& opt) {
  // No status comes back from here, so callers detect a failed run by testing `out` for emptiness.
  ParamDict pd;
  run_layer_once(LayerType::Flatten, pd, nullptr, in, out, opt);
}

// Counts single values, not packed elements: w 10, c 2 and pack 4 with h and d of 1 give 80.
int blob_value_count(const Mat& m) { return m.is_empty() ? 0 : m.w * m.h * m.d * m.c * m.pack_count; }

// What one output channel of the float loop reads.
struct FloatLoop {
  const Mat* padded;
  Mat* top;
  // Ordered by output channel, then input channel, then tap, without gaps: tap t of input q for
  // output p is at (p * in.c + q) * maxk + t.
  const float* weights;
  const float* bias;  // null: no bias
  // Steps in values from a window's top left corner. They are valid only for the width of
  // `padded`, because row steps are built into them.
  const int* offsets;
  int maxk;
  int stride_x;
  int stride_y;
  FusedActivationArgs activation;
};

// Reads shared data and writes channel p alone, which is what lets the callers run it for several
// p at once.
void float_output_channel(const FloatLoop& l, int p) {
  const Mat& in = *l.padded;
  const int outw = l.top->w;
  const int outh = l.top->h;
  float* out = reinterpret_cast<float*>(l.top->channel_data(p));
  const float* kernel = l.weights + static_cast<size_t>(p) * in.c * l.maxk;
  for (int i = 0; i < outh; ++i) {
    for (int j = 0; j < outw; ++j) {
      float sum = l.bias != nullptr ? l.bias[p] : 0.f;
      const float* k = kernel;
      for (int q = 0; q < in.c; ++q, k += l.maxk) {
        // Top left input value of the window for output (j, i). With a padded width of 10 and
        // strides of 2, output column 3 of row 2 starts at 2 * 2 * 10 + 3 * 2 = 46.
        const float* window = reinterpret_cast<const float*>(in.channel_data(q)) +
                              static_cast<size_t>(i) * l.stride_y * in.w + static_cast<size_t>(j) * l.stride_x;
        for (int t = 0; t < l.maxk; ++t) sum += window[l.offsets[t]] * k[t];
      }
      // The activation is applied to the finished sum, bias included, so no separate activation
      // pass follows.
      out[j] = activate_scalar(sum, l.activation, HardSwishLowerBound::by_quotient);
    }
    out += outw;
  }
}

// Saturates to the symmetric range -127 to 127, so -128 is never produced: 2.5 gives 3, -2.5 gives
// -3 and -200 gives -127. The NaN test has to come first, since a NaN passes both range checks and
// its conversion to an integer is undefined.
signed char round_to_int8(float v) {
  // Halves away from zero; a NaN goes to 0.
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  if (r > 127.f) return 127;
  if (r < -127.f) return -127;
  return static_cast<signed char>(r);
}

}  // namespace

// Precomputes where each kernel tap lies relative to the window's first value, row by row, so the
// inner loops need one lookup per tap instead of dilation arithmetic.
std::vector<int> kernel_tap_offsets(int kernel_w, int kernel_h, int dilation_x, int dilation_y, int padded_w) {
  std::vector<int> offsets(static_cast<size_t>(kernel_w) * kernel_h);
  // What remains from the end of one tap row to the start of the next. For a 3x3 kernel with
  // dilation 2 on a width of 10 it is 20 - 6 = 14: the first row gives 0, 2, 4, p2 reaches 6, and
  // the second row starts at 20.
  const int gap = padded_w * dilation_y - kernel_w * dilation_x;
  int p1 = 0;
  int p2 = 0;
  for (int y = 0; y < kernel_h; ++y) {
    for (int x = 0; x < kernel_w; ++x) {
      offsets[p1++] = p2;
      p2 += dilation_x;
    }
    p2 += gap;
  }
  return offsets;
}

Convolution::Convolution()
    : output_channels(0),
      kernel_width(0),
      kernel_height(0),
      dilation_x(0),
      dilation_y(0),
      stride_x(0),
      stride_y(0),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      pad_fill(0.f),
      has_bias(0),
      weight_count(0),
      int8_mode(0),
      activation_kind(0),
      weights_from_inputs(0) {
  // The default of one input and one output; load_param clears it when the weights arrive as
  // inputs.
  single_io = true;
}

// Derived from the weight count instead of being stored: 1152 weights, a 3x3 kernel and 16 outputs
// give 8. The guard avoids a division by zero before load_param has run, or when the kernel size
// is left at 0 because the weights are inputs.
int Convolution::num_input() const {
  if (kernel_area() <= 0 || output_channels <= 0) return 0;
  return weight_count / kernel_area() / output_channels;
}

int Convolution::load_param(const ParamDict& pd) {
  output_channels = pd.get_int(0, 0);
  kernel_width = pd.get_int(1, 0);
  // The vertical value falls back to the horizontal one read just before, so the order of these
  // reads matters. The same holds below: pad_right and pad_top default to pad_left, and pad_bottom
  // to pad_top. A left pad of 1 and a top pad of 2 alone give right 1 and bottom 2.
  kernel_height = pd.get_int(11, kernel_width);
  dilation_x = pd.get_int(2, 1);
  dilation_y = pd.get_int(12, dilation_x);
  stride_x = pd.get_int(3, 1);
  stride_y = pd.get_int(13, stride_x);
  pad_left = pd.get_int(4, 0);
  pad_right = pd.get_int(15, pad_left);
  pad_top = pd.get_int(14, pad_left);
  pad_bottom = pd.get_int(16, pad_top);
  pad_fill = pd.get_float(18, 0.f);
  has_bias = pd.get_int(5, 0);
  weight_count = pd.get_int(6, 0);
  int8_mode = pd.get_int(8, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());
  weights_from_inputs = pd.get_int(19, 0);

  // With weights as inputs the layer has two or three input blobs, which go through forward_multi.
  if (weights_from_inputs != 0) single_io = false;
  if (int8_mode != 0) holds_int8_weights = true;

  if (output_channels < 1 || stride_x < 1 || stride_y < 1 || dilation_x < 1 || dilation_y < 1) {
    diagnostic("Convolution needs output channels, strides and dilations of at least 1, got %d, %d x %d, %d x %d",
               output_channels, stride_x, stride_y, dilation_x, dilation_y);
    return kFailed;
  }
  // Collected in one table so that a single loop bounds every size before the border arithmetic
  // uses it, and the message can name the one that failed.
  const struct {
    const char* name;
    int64_t value;
  } sizes[] = {{"stride_x", stride_x},
               {"stride_y", stride_y},
               {"dilation_x", dilation_x},
               {"dilation_y", dilation_y},
               {"pad_left", pad_left},
               {"pad_right", pad_right},
               {"pad_top", pad_top},
               {"pad_bottom", pad_bottom},
               {"kernel extent x", dilated_extent(dilation_x, kernel_width)},
               {"kernel extent y", dilated_extent(dilation_y, kernel_height)}};
  for (const auto& size : sizes)
    if (check_conv_geometry("Convolution", size.name, size.value) != 0) return kFailed;
  // With weights as inputs the kernel size is known only from the blob in forward_multi, which
  // makes its own checks, so kernel and weight count may be 0 here.
  if (weights_from_inputs == 0) {
    if (kernel_width < 1 || kernel_height < 1) {
      diagnostic("Convolution kernel %d x %d: both sizes must be at least 1", kernel_width, kernel_height);
      return kFailed;
    }
    const int checked = check_conv_weight_count("Convolution", weight_count,
                                                static_cast<int64_t>(kernel_width) * kernel_height * output_channels,
                                                "kernel area x output channels");
    if (checked != 0) return checked;
  }
  return check_fused_activation_args("Convolution", activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

// Reads the arrays in a fixed order: weights, bias, weight scales, input scale, output scale.
// Which of them are present depends on has_bias and int8_mode, so load_param must have run first.
int Convolution::load_model(const ModelBin& mb) {
  if (weights_from_inputs != 0) return 0;
  weights = mb.load_1d(weight_count, ModelBin::kTagged);
  if (weights.is_empty()) {
    diagnostic("Convolution weights (%d values) are missing", weight_count);
    return kEmptyTensor;
  }
  if (has_bias != 0) {
    bias = mb.load_1d(output_channels, ModelBin::kRawFloat32);
    if (bias.is_empty()) {
      diagnostic("Convolution bias (%d values) is missing", output_channels);
      return kEmptyTensor;
    }
  }
  if (int8_mode != 0) {
    // One scale per output channel for the weights, but a single scale for the whole input.
    weight_scales = mb.load_1d(output_channels, ModelBin::kRawFloat32);
    input_scales = mb.load_1d(1, ModelBin::kRawFloat32);
    if (weight_scales.is_empty() || input_scales.is_empty()) {
      diagnostic("Convolution int8 weight scales (%d values) or input scale is missing", output_channels);
      return kEmptyTensor;
    }
    // Every factor of the int8 path divides by the input scale: 0 or NaN
    // would turn every output into infinities or NaN. A zero weight scale
    // stays valid (its channel gives the bias).
    // A subnormal scale overflows the factors made from it just as well, and
    // an infinite one zeroes them.
    const float input_scale = static_cast<const float*>(input_scales.data)[0];
    // isnormal rejects zero, subnormals, infinities and NaN in one test, which leaves only the
    // sign to check.
    if (!std::isnormal(input_scale) || input_scale < 0.f) {
      diagnostic("Convolution int8 input scale is %g; it must be a positive normal finite number",
                 static_cast<double>(input_scale));
      return kFailed;
    }
    const float* channel_scales = static_cast<const float*>(weight_scales.data);
    for (int p = 0; p < output_channels; ++p) {
      const float scale = channel_scales[p];
      if (scale != 0.f && (!std::isnormal(scale) || scale < 0.f)) {
        diagnostic("Convolution int8 weight scale %d is %g; it must be 0 or a positive normal finite number", p,
                   static_cast<double>(scale));
        return kFailed;
      }
    }
  }
  // Modes above 100 produce int8 output and need a further scale; the other int8 modes write
  // float32.
  if (int8_mode > 100) {
    output_scales = mb.load_1d(1, ModelBin::kRawFloat32);
    if (output_scales.is_empty()) {
      diagnostic("Convolution int8 output scale is missing");
      return kEmptyTensor;
    }
    const float output_scale = static_cast<const float*>(output_scales.data)[0];
    if (!std::isnormal(output_scale) || output_scale < 0.f) {
      diagnostic("Convolution int8 output scale is %g; it must be a positive normal finite number",
                 static_cast<double>(output_scale));
      return kFailed;
    }
  }
  return 0;
}

// Quantizes float32 weights to int8 in place when the layer has an int8 mode and the option is on.
// Calling it again changes nothing, since the weights then have 1-byte elements. With the option
// off, float weights stay as they are and forward takes the float path.
int Convolution::create_pipeline(const RunOptions& opt) {
  if (weights_from_inputs != 0) return 0;
  if (weights.elem_bytes == 1 && (int8_mode == 0 || !opt.enable_int8_inference)) {
    // Read as float they would be a quarter of the values, misread.
    diagnostic("Convolution has int8 weights but %s", int8_mode == 0 ? "int8_mode is 0" : "int8 inference is off");
    return kFailed;
  }
  if (!opt.enable_int8_inference || weights.elem_bytes != 4 || int8_mode == 0) return 0;

  // One Mat channel per output channel, with a row of taps per input channel, so that the channels
  // line up with the per-output entries of weight_scales.
  const Mat view = weights.reshape(kernel_area(), num_input(), output_channels, weights.allocator);
  RunOptions quantize_opt = opt;
  quantize_opt.tensor_allocator = weights.allocator;
  // Packing would interleave values of different output channels, while forward_int8 indexes the
  // weights as a plain sequence.
  quantize_opt.enable_packed_layout = false;
  Mat quantized;
  quantize_tensor(view, quantized, weight_scales, quantize_opt);
  if (quantized.is_empty()) return kEmptyTensor;
  // Flattened again because forward_int8 finds channel p by multiplication, with no gaps between
  // channels.
  weights = quantized.reshape(weight_count, quantized.allocator);
  return weights.is_empty() ? kEmptyTensor : 0;
}

void Convolution::pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const {
  pad_input_for_kernel(bottom, padded, kernel_width, kernel_height, opt);
}

// Takes the kernel size as arguments because forward_multi learns it from the weight blob, while
// pad_input passes the layer's own.
void Convolution::pad_input_for_kernel(const Mat& bottom, Mat& padded, int kernel_w, int kernel_h,
                                       const RunOptions& opt) const {
  // The border is computed from the dilated extent: 3 taps with dilation 2 span 2 * 2 + 1 = 5
  // input values.
  const ConvBorder border =
      conv_border(bottom.w, bottom.h, dilation_x * (kernel_w - 1) + 1, dilation_y * (kernel_h - 1) + 1, stride_x,
                  stride_y, pad_left, pad_right, pad_top, pad_bottom);
  pad_for_convolution(bottom, padded, border, pad_fill, opt);
}

// Tries the paths in order: int8 weights, then a flat input with a 1x1 kernel, then the float
// loop. The pack and element size checks come after the second path, so a packed one-dimensional
// input can still be handed over.
int Convolution::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return forward_int8(bottom, top, opt);
  // A one-dimensional blob whose value count equals the input channel count is a fully connected
  // product. The test on output_channels guards the division below.
  if (output_channels > 0 && bottom.ndims == 1 && kernel_width == 1 && kernel_height == 1 &&
      weight_count / output_channels == bottom.w * bottom.pack_count)
    return hand_to_inner_product(bottom, top, opt);
  // Int8 weights get here if int8 inference was on in create_pipeline but is off in this call's
  // options.
  if (weights.is_empty() || weights.elem_bytes != 4) {
    diagnostic("Convolution has no float32 weights (%zu-byte values)", weights.elem_bytes);
    return kFailed;
  }
  if (bottom.pack_count != 1 || bottom.elem_bytes != 4) {
    diagnostic("Convolution's reference forward takes unpacked float32 blobs, not %zu-byte elements packed by %d",
               bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }

  Mat padded;
  pad_input(bottom, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  int outw = 0, outh = 0;
  // Both checks look at the padded blob, since the output size follows from its width and height.
  // They come before the output is allocated.
  int result = conv_check_input_channels(*this, padded);
  if (result == 0) result = conv_output_size(*this, padded, kernel_width, kernel_height, outw, outh);
  if (result != 0) return result;
  top.create(outw, outh, output_channels, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // Must use the padded width, not that of `bottom`, as the loop walks the padded blob.
  const std::vector<int> offsets = kernel_tap_offsets(kernel_width, kernel_height, dilation_x, dilation_y, padded.w);
  const FloatLoop loop{&padded,
                       &top,
                       static_cast<const float*>(weights.data),
                       bias.is_empty() ? nullptr : static_cast<const float*>(bias.data),
                       offsets.data(),
                       kernel_area(),
                       stride_x,
                       stride_y,
                       fused_activation_args(activation_kind, activation_args)};
  auto body = [&](int p) { float_output_channel(loop, p); };
  parallel_run(output_channels, opt.thread_count, body);
  return 0;
}

// Builds an InnerProduct layer for this one call, gives it this layer's parameters and arrays, and
// runs the blob through it. The layer is made and freed on every forward that takes this path.
int Convolution::hand_to_inner_product(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  std::unique_ptr<Layer> inner(make_layer_by_index(LayerType::InnerProduct));
  if (!inner) {
    diagnostic("Convolution: no InnerProduct layer to take the one-dimensional input");
    return kFailed;
  }
  ParamDict pd;
  // These keys follow InnerProduct's numbering, not this layer's: the bias flag is key 1 and the
  // weight count key 2, against 5 and 6 in load_param.
  pd.set_int(0, output_channels);
  pd.set_int(1, has_bias);
  pd.set_int(2, weight_count);
  pd.set_int(8, int8_mode);
  pd.set_int(9, activation_kind);
  pd.set_array(10, activation_args);
  int result = inner->load_param(pd);
  if (result == 0) {
    const Mat arrays[4] = {weights, bias, weight_scales, input_scales};
    result = inner->load_model(ModelBinFromMatArray(arrays));
  }
  if (result == 0) {
    result = inner->create_pipeline(opt);
    if (result == 0) result = inner->forward(bottom, top, opt);
    // Runs whether or not the steps before it succeeded, and its own code does not affect the
    // result.
    inner->destroy_pipeline(opt);
  }
  return result;
}

// Inputs are the data, the weights and, with has_bias, the bias. The weight blob sets kernel size
// and output channel count, overriding those from load_param; strides, dilations, pads and
// activation still come from the layer.
int Convolution::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  const size_t needed = has_bias != 0 ? 3 : 2;
  if (bottoms.size() < needed || tops.empty()) {
    diagnostic("Convolution with weights as inputs needs %zu inputs, got %zu", needed, bottoms.size());
    return kFailed;
  }
  const Mat& data = bottoms[0];
  const Mat& weight_blob = bottoms[1];
  // Four bytes per packed value means float32 at any pack, so weight and bias blobs may be packed
  // although the data may not.
  const bool float_blobs = weight_blob.elem_bytes == 4u * weight_blob.pack_count &&
                           (has_bias == 0 || bottoms[2].elem_bytes == 4u * bottoms[2].pack_count);
  if (data.pack_count != 1 || data.elem_bytes != 4 || weight_blob.is_empty() || !float_blobs) {
    diagnostic("Convolution with weights as inputs takes unpacked float32 data and float32 weight and bias blobs");
    return kFailed;
  }
  const int kernel_w = weight_blob.w;
  const int kernel_h = weight_blob.h;
  // Packing groups output channels, so 4 Mat channels of pack 4 are 16 outputs.
  const int channels_out = weight_blob.c * weight_blob.pack_count;
  // A kernel blob of any size: its dilated extents are bounded like the
  // parameters' before the border arithmetic uses them.
  if (check_conv_geometry("Convolution", "kernel blob extent x", dilated_extent(dilation_x, kernel_w)) != 0 ||
      check_conv_geometry("Convolution", "kernel blob extent y", dilated_extent(dilation_y, kernel_h)) != 0)
    return kFailed;
  Mat flat_weights;
  // Brings the weights into the gapless, unpacked order that the float loop indexes.
  flatten_blob(weight_blob, flat_weights, opt);
  if (flat_weights.is_empty()) return kEmptyTensor;
  Mat flat_bias;
  if (has_bias != 0) {
    flatten_blob(bottoms[2], flat_bias, opt);
    if (flat_bias.is_empty()) return kEmptyTensor;
    // Only a shortage is an error; values beyond channels_out are not read.
    if (blob_value_count(flat_bias) < channels_out) {
      diagnostic("Convolution bias blob holds %d values for %d output channels", blob_value_count(flat_bias),
                 channels_out);
      return kFailed;
    }
  }
  Mat padded;
  pad_input_for_kernel(data, padded, kernel_w, kernel_h, opt);
  if (padded.is_empty()) return kEmptyTensor;
  // As the blob holds w * h * d * c * pack values, this amounts to requiring that its depth d
  // equals the data's channel count. A 3x3 kernel with 8 inputs and 16 outputs needs 1152.
  const int64_t wanted = static_cast<int64_t>(channels_out) * padded.c * kernel_w * kernel_h;
  if (blob_value_count(flat_weights) != wanted) {
    diagnostic("Convolution weight blob holds %d values, %d input channels need %lld", blob_value_count(flat_weights),
               padded.c, static_cast<long long>(wanted));
    return kFailed;
  }
  int outw = 0, outh = 0;
  const int result = conv_output_size(*this, padded, kernel_w, kernel_h, outw, outh);
  if (result != 0) return result;
  Mat& top = tops[0];
  top.create(outw, outh, channels_out, padded.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  const std::vector<int> offsets = kernel_tap_offsets(kernel_w, kernel_h, dilation_x, dilation_y, padded.w);
  const FloatLoop loop{&padded,
                       &top,
                       static_cast<const float*>(flat_weights.data),
                       has_bias != 0 ? static_cast<const float*>(flat_bias.data) : nullptr,
                       offsets.data(),
                       kernel_w * kernel_h,
                       stride_x,
                       stride_y,
                       fused_activation_args(activation_kind, activation_args)};
  auto body = [&](int p) { float_output_channel(loop, p); };
  parallel_run(channels_out, opt.thread_count, body);
  return 0;
}

// Sums int8 products exactly in int32, then works in float: rescale, add the bias, activate, and
// for modes above 100 scale and round back to int8. Float input is quantized first; int8 input is
// taken as already scaled by the input scale.
int Convolution::forward_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (bottom.pack_count != 1 || (bottom.elem_bytes != 1 && bottom.elem_bytes != 4)) {
    diagnostic("Convolution's int8 reference forward takes unpacked blobs, not %zu-byte elements packed by %d",
               bottom.elem_bytes, bottom.pack_count);
    return kFailed;
  }
  Mat quantized = bottom;
  if (bottom.elem_bytes != 1) {
    RunOptions scratch_opt = opt;
    // The quantized copy is needed only during this call, so it comes from the scratch allocator
    // and not from the one for outputs.
    scratch_opt.tensor_allocator = opt.scratch_allocator;
    quantize_tensor(bottom, quantized, input_scales, scratch_opt);
    if (quantized.is_empty()) return kEmptyTensor;
  }
  Mat padded;
  pad_input(quantized, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  int outw = 0, outh = 0;
  int result = conv_check_input_channels(*this, padded);
  if (result == 0) result = conv_output_size(*this, padded, kernel_width, kernel_height, outw, outh);
  if (result != 0) return result;
  const bool int8_output = int8_mode > 100;
  top.create(outw, outh, output_channels, int8_output ? 1u : 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  const std::vector<int> offsets = kernel_tap_offsets(kernel_width, kernel_height, dilation_x, dilation_y, padded.w);
  const int maxk = kernel_area();
  const signed char* all_weights = static_cast<const signed char*>(weights.data);
  const float* scales = static_cast<const float*>(weight_scales.data);
  const float input_scale = static_cast<const float*>(input_scales.data)[0];
  // output_scales is loaded only for modes above 100, so it must not be read otherwise.
  const float output_scale = int8_output ? static_cast<const float*>(output_scales.data)[0] : 0.f;
  const float* bias_values = has_bias != 0 ? static_cast<const float*>(bias.data) : nullptr;
  const FusedActivationArgs activation = fused_activation_args(activation_kind, activation_args);
  auto body = [&](int p) {
    const signed char* kernel = all_weights + static_cast<size_t>(p) * padded.c * maxk;
    // Undoes both quantizations at once. With a weight scale of 50 and an input scale of 20 the
    // factor is 1/1000, so a sum of 2500 becomes 2.5. A zero weight scale would divide by zero; a
    // factor of 0 leaves just the bias.
    const float scale_in = scales[p] == 0.f ? 0.f : 1.f / (scales[p] * input_scale);
    unsigned char* out = top.channel_data(p);
    for (int i = 0; i < outh; ++i) {
      for (int j = 0; j < outw; ++j) {
        // A product of two int8 values is at most 16384 in size, so up to 131071 of them fit in
        // the sum whatever their values.
        int32_t sum = 0;
        const signed char* k = kernel;
        for (int q = 0; q < padded.c; ++q, k += maxk) {
          const signed char* window = reinterpret_cast<const signed char*>(padded.channel_data(q)) +
                                      static_cast<size_t>(i) * stride_y * padded.w + static_cast<size_t>(j) * stride_x;
          for (int t = 0; t < maxk; ++t) sum += static_cast<int32_t>(window[offsets[t]]) * k[t];
        }
        float value = static_cast<float>(sum) * scale_in;
        // The bias is stored as unscaled float32, so it can be added only after the sum has been
        // rescaled.
        if (bias_values != nullptr) value += bias_values[p];
        value = activate_scalar(value, activation, HardSwishLowerBound::by_quotient);
        // An index instead of a moving pointer, because the element is 1 or 4 bytes wide depending
        // on int8_output.
        const size_t at = static_cast<size_t>(i) * outw + j;
        if (int8_output)
          reinterpret_cast<signed char*>(out)[at] = round_to_int8(value * output_scale);
        else
          reinterpret_cast<float*>(out)[at] = value;
      }
    }
  };
  parallel_run(output_channels, opt.thread_count, body);
  return 0;
}

}  // namespace vorn
