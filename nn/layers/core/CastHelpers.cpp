/*
 * Turns each conversion into layer parameters, set by numeric id, plus the weight tensors that go
 * with them, and hands both to run_layer_once. The four casts share run_cast, which drops the
 * run's result, so their callers can tell a failure only from the output tensor. The quantization
 * helpers return that result unchanged. No state is kept between calls.
 */
#include "nn/layers/core/CastHelpers.h"

#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

void run_cast(int source_type, int target_type, const Mat& in, Mat& out, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, source_type);
  pd.set_int(1, target_type);
  run_layer_once(LayerType::Cast, pd, nullptr, in, out, opt);
}

}  // namespace

void cast_bf16_to_f32(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastBfloat16, kCastFloat32, in, out, opt);
}
void cast_f32_to_bf16(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastFloat32, kCastBfloat16, in, out, opt);
}
void cast_f32_to_f16(const Mat& in, Mat& out, const RunOptions& opt) {
  run_cast(kCastFloat32, kCastFloat16, in, out, opt);
}
void cast_int8_to_f32(const Mat& in, Mat& out, const RunOptions& opt) { run_cast(kCastInt8, kCastFloat32, in, out, opt); }

// The weight counts are the widths of the tensors handed over as weights
// (an empty bias: 0, no bias).
int quantize_tensor(const Mat& in, Mat& out, const Mat& scales, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, scales.w);
  const Mat weights[] = {scales};
  return run_layer_once(LayerType::Quantize, pd, weights, in, out, opt);
}

// An empty `biases` still takes its place in the weight list; the 0 in parameter 1 is what says
// there is no bias. Scales of width 8 with empty biases give parameters 8 and 0.
int dequantize_tensor(const Mat& in, Mat& out, const Mat& scales, const Mat& biases, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, scales.w);
  pd.set_int(1, biases.is_empty() ? 0 : biases.w);
  const Mat weights[] = {scales, biases};
  return run_layer_once(LayerType::Dequantize, pd, weights, in, out, opt);
}

// Parameters 0 to 2 are the widths of the three weight tensors in list order, so the two orders
// must change together.
int requantize_tensor(const Mat& in, Mat& out, const Mat& input_scales, const Mat& output_scales, const Mat& biases,
                      int activation, const Mat& activation_args, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, input_scales.w);
  pd.set_int(1, output_scales.w);
  pd.set_int(2, biases.is_empty() ? 0 : biases.w);
  pd.set_int(3, activation);
  pd.set_array(4, activation_args);
  const Mat weights[] = {input_scales, output_scales, biases};
  return run_layer_once(LayerType::Requantize, pd, weights, in, out, opt);
}

}  // namespace vorn
