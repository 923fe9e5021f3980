/*
 * Computes weighted sums of an input, adds an optional bias and applies an activation, in float32
 * or from int8 values with int32 sums. load_param must come first, since load_model sizes its
 * arrays from it and input_count() is derived from it; create_pipeline may then replace the float
 * weights by int8 ones. From there the element size of the weights, together with the int8 option,
 * decides between the float loops and forward_int8. Both split matrix inputs across threads by row
 * and flattened ones by output, so each thread writes its own results.
 */
#include "nn/layers/dense/InnerProduct.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

constexpr const char* kInnerProductLayer = "InnerProduct";

// Counts single values, not elements: w 2, h 3, d 1, c 1 packed by 4 gives 24. The first cast
// carries the whole product in size_t rather than int.
size_t scalar_count(const Mat& m) {
  return static_cast<size_t>(m.w) * m.h * m.d * m.c * static_cast<size_t>(m.pack_count);
}

}  // namespace

const void* contiguous_values(const Mat& bottom, Mat& copy, Allocator* allocator) {
  const size_t scalar_bytes = bottom.elem_bytes / static_cast<size_t>(bottom.pack_count);
  const size_t per_channel = static_cast<size_t>(bottom.w) * bottom.h * bottom.d;
  // One channel has no gap to skip, and a channel_step equal to the element count means no padding
  // between channels. For w 3, h 1, d 1, c 2 and a step of 4, the fourth element of each channel
  // is padding, so the 6 real ones are copied together.
  if (bottom.c == 1 || bottom.channel_step == per_channel) return bottom.data;
  copy.create(static_cast<int>(per_channel * bottom.c * bottom.pack_count), scalar_bytes, allocator);
  if (copy.is_empty()) return nullptr;
  const size_t channel_bytes = per_channel * bottom.elem_bytes;
  for (int q = 0; q < bottom.c; ++q)
    std::memcpy(static_cast<unsigned char*>(copy.data) + q * channel_bytes, bottom.channel_data(q), channel_bytes);
  return copy.data;
}

InnerProduct::InnerProduct()
    : output_count(0), bias_present(0), weight_count(0), int8_scales_present(0), activation_kind(0) {
  single_io = true;
  can_run_in_place = false;
}

int InnerProduct::load_param(const ParamDict& pd) {
  output_count = pd.get_int(0, 0);
  bias_present = pd.get_int(1, 0);
  weight_count = pd.get_int(2, 0);
  int8_scales_present = pd.get_int(8, 0);
  activation_kind = pd.get_int(9, 0);
  activation_args = pd.get_array(10, Mat());
  if (int8_scales_present != 0) holds_int8_weights = true;
  if (output_count < 1) {
    diagnostic("%s output_count %d: must be at least 1", kInnerProductLayer, output_count);
    return kFailed;
  }
  // The range test is needed beside the remainder: 0 divides evenly by any output_count, yet would
  // leave input_count() at 0. With 6 weights and 2 outputs, input_count() is 3. The earlier test
  // on output_count keeps the remainder from dividing by zero.
  if (weight_count < output_count || weight_count % output_count != 0) {
    diagnostic("%s weight_count %d is not a positive multiple of output_count %d", kInnerProductLayer, weight_count,
               output_count);
    return kFailed;
  }
  return check_fused_activation_args(kInnerProductLayer, activation_kind, activation_args,
                                     fused_activation_arg_count(activation_kind));
}

int InnerProduct::load_model(const ModelBin& mb) {
  weights = mb.load_1d(weight_count, ModelBin::kTagged);
  if (weights.is_empty()) {
    diagnostic("%s weights (%d values) are missing", kInnerProductLayer, weight_count);
    return kEmptyTensor;
  }
  if (bias_present != 0) {
    bias_values = mb.load_1d(output_count, ModelBin::kRawFloat32);
    if (bias_values.is_empty()) {
      diagnostic("%s bias (%d values) is missing", kInnerProductLayer, output_count);
      return kEmptyTensor;
    }
  }
  if (int8_scales_present != 0) {
    weight_scales = mb.load_1d(output_count, ModelBin::kRawFloat32);
    input_scale = mb.load_1d(1, ModelBin::kRawFloat32);
    if (weight_scales.is_empty() || input_scale.is_empty()) {
      diagnostic("%s int8 weight scales (%d values) or input scale is missing", kInnerProductLayer, output_count);
      return kEmptyTensor;
    }
  }
  return 0;
}

int InnerProduct::create_pipeline(const RunOptions& opt) {
  if (weights.elem_bytes == 1 && (int8_scales_present == 0 || !opt.enable_int8_inference)) {
    // Read as float they would be a quarter as many values, misread; and
    // without scales the int8 forward has nothing to dequantize with.
    diagnostic("%s has int8 weights but %s", kInnerProductLayer,
               int8_scales_present == 0 ? "no int8 scales" : "int8 inference is off");
    return kFailed;
  }
  // A second call stops here, as the weights then hold 1-byte values, so they are not quantized
  // twice.
  if (!opt.enable_int8_inference || weights.elem_bytes != 4 || int8_scales_present == 0) return 0;
  // One row per output lets each row take its own entry of weight_scales.
  const Mat rows = weights.reshape(input_count(), output_count, nullptr);
  RunOptions quantize_opt = opt;
  // Packing would interleave the rows, while the forwards index weight i of output k at k * n + i.
  quantize_opt.enable_packed_layout = false;
  Mat quantized;
  quantize_tensor(rows, quantized, weight_scales, quantize_opt);
  if (quantized.is_empty() || quantized.elem_bytes != 1 || scalar_count(quantized) != static_cast<size_t>(weight_count))
    return kEmptyTensor;
  Mat flat = quantized.reshape(weight_count, nullptr);
  if (flat.is_empty()) return kEmptyTensor;
  // The member is replaced only once every step has succeeded; a failure above leaves the float
  // weights as they were.
  weights = flat;
  return 0;
}

bool InnerProduct::is_matrix_input(const Mat& bottom) const {
  // A single row counts as flat and gets a one-dimensional result; h 1 packed by 4 is four rows
  // and so a matrix.
  return bottom.ndims == 2 && bottom.w == input_count() && bottom.h * bottom.pack_count > 1;
}

int InnerProduct::check_flat_input(const Mat& bottom) const {
  const size_t values = scalar_count(bottom);
  if (values == static_cast<size_t>(input_count())) return 0;
  diagnostic("%s input holds %zu values (%d-D, %d x %d x %d x %d packed by %d), weights are for %d", kInnerProductLayer,
             values, bottom.ndims, bottom.w, bottom.h, bottom.d, bottom.c, bottom.pack_count, input_count());
  return kFailed;
}

namespace {

bool blob_fits(const Mat& bottom, bool int8_too) {
  const bool scalars = bottom.elem_bytes == 4 || (int8_too && bottom.elem_bytes == 1);
  if (!bottom.is_empty() && bottom.pack_count == 1 && scalars) return true;
  diagnostic("%s takes unpacked %s blobs, not %zu-byte elements packed by %d", kInnerProductLayer,
             int8_too ? "float32 or int8" : "float32", bottom.elem_bytes, bottom.pack_count);
  return false;
}

}  // namespace

int InnerProduct::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (opt.enable_int8_inference && weights.elem_bytes == 1) return forward_int8(bottom, top, opt);
  // This can be reached when the int8 option is turned off after create_pipeline has left 1-byte
  // weights in place.
  if (weights.elem_bytes != 4) {
    diagnostic("%s has int8 weights but int8 inference is off", kInnerProductLayer);
    return kFailed;
  }
  if (!blob_fits(bottom, false)) return kFailed;
  const int n = input_count();
  const float* w = static_cast<const float*>(weights.data);
  const float* b = bias_present != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  const int outputs = output_count;

  if (is_matrix_input(bottom)) {
    top.create(outputs, bottom.h, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    const float* x = static_cast<const float*>(bottom.data);
    float* y = static_cast<float*>(top.data);
    const int row_out = top.w;
    auto body = [&](int j) {
      const float* row = x + static_cast<size_t>(j) * bottom.w;
      float* out = y + static_cast<size_t>(j) * row_out;
      for (int k = 0; k < outputs; ++k) {
        const float* wk = w + static_cast<size_t>(k) * n;
        // The sum starts at the bias and adds the products in rising i. Float addition rounds at
        // each step, so another order could change the last bits.
        float s = b ? b[k] : 0.f;
        for (int i = 0; i < n; ++i) s += wk[i] * row[i];
        out[k] = activate_scalar(s, act);
      }
    };
    parallel_run(bottom.h, opt.thread_count, body);
    return 0;
  }

  if (check_flat_input(bottom) != 0) return kFailed;
  // Declared at this level because x may point into it until the parallel loop ends.
  Mat copy;
  const float* x = static_cast<const float*>(contiguous_values(bottom, copy, opt.scratch_allocator));
  if (x == nullptr) return kEmptyTensor;
  top.create(outputs, bottom.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  float* y = static_cast<float*>(top.data);
  auto body = [&](int k) {
    const float* wk = w + static_cast<size_t>(k) * n;
    float s = b ? b[k] : 0.f;
    for (int i = 0; i < n; ++i) s += wk[i] * x[i];
    y[k] = activate_scalar(s, act);
  };
  parallel_run(outputs, opt.thread_count, body);
  return 0;
}

int InnerProduct::forward_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (!blob_fits(bottom, true)) return kFailed;
  if (weight_scales.is_empty() || input_scale.is_empty()) {
    diagnostic("%s int8 forward without its scales", kInnerProductLayer);
    return kFailed;
  }
  const int n = input_count();
  const bool matrix = is_matrix_input(bottom);
  if (!matrix && check_flat_input(bottom) != 0) return kFailed;

  Mat q = bottom;
  // Float input is turned into int8 with the single input scale; int8 input is taken as already
  // quantized with it.
  if (bottom.elem_bytes != 1) {
    RunOptions quantize_opt = opt;
    quantize_opt.tensor_allocator = opt.scratch_allocator;
    // The loops below step through single bytes, so the quantized input must stay unpacked.
    quantize_opt.enable_packed_layout = false;
    quantize_tensor(bottom, q, input_scale, quantize_opt);
    if (q.is_empty() || q.elem_bytes != 1 || q.pack_count != 1) return kEmptyTensor;
  }
  Mat copy;
  // Matrix rows are addressed with q.w as the stride, so only a flattened input needs its channels
  // joined.
  const signed char* x = matrix ? static_cast<const signed char*>(q.data)
                                : static_cast<const signed char*>(contiguous_values(q, copy, opt.scratch_allocator));
  if (x == nullptr) return kEmptyTensor;
  const int rows = matrix ? bottom.h : 1;
  if (matrix)
    top.create(output_count, rows, 4u, opt.tensor_allocator);
  else
    top.create(output_count, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  const signed char* w = static_cast<const signed char*>(weights.data);
  const float* b = bias_present != 0 ? static_cast<const float*>(bias_values.data) : nullptr;
  const float* ws = static_cast<const float*>(weight_scales.data);
  const float is = static_cast<const float*>(input_scale.data)[0];
  const FusedActivationArgs act = fused_activation_args(activation_kind, activation_args);
  const int outputs = output_count;
  const size_t row_in = matrix ? static_cast<size_t>(q.w) : 0;
  float* y = static_cast<float*>(top.data);
  const size_t row_out = matrix ? static_cast<size_t>(top.w) : 0;
  auto output = [&](const signed char* row, int k) {
    const signed char* wk = w + static_cast<size_t>(k) * n;
    int32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<int32_t>(wk[i]) * static_cast<int32_t>(row[i]);
    // The integer sum is larger than the real one by both scales, so they are divided out: with a
    // weight scale of 20, an input scale of 10 and a sum of 400, d is 0.005 and v is 2. A zero
    // weight scale gives a factor of 0 instead of a division by zero, leaving just the bias.
    const float d = ws[k] == 0.f ? 0.f : 1.f / (ws[k] * is);
    float v = static_cast<float>(sum) * d;
    // The bias is in real units, so it is added after the scales are divided out.
    if (b) v += b[k];
    return activate_scalar(v, act);
  };
  if (matrix) {
    auto body = [&](int j) {
      for (int k = 0; k < outputs; ++k) y[j * row_out + k] = output(x + j * row_in, k);
    };
    parallel_run(rows, opt.thread_count, body);
  } else {
    auto body = [&](int k) { y[k] = output(x, k); };
    parallel_run(outputs, opt.thread_count, body);
  }
  return 0;
}

}  // namespace vorn
