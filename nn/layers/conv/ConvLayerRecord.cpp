/*
 * Validates the weight count and activation arguments of a convolution record, then reads its
 * arrays from the model. The checks return 0 or a failure code after a diagnostic, so a caller can
 * pass the code straight on.
 */
#include "nn/layers/conv/ConvLayerRecord.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Results.h"

namespace vorn {

int check_conv_weight_count(const char* layer, int weight_count, int64_t per_input, const char* what) {
  // The lower bound is needed because 0 is a multiple of everything. `per_input` must not be 0, as
  // it is the divisor.
  if (weight_count >= 1 && weight_count % per_input == 0) return 0;
  diagnostic("%s weight_count %d is not a positive multiple of %s (%lld)", layer, weight_count, what,
             static_cast<long long>(per_input));
  return kFailed;
}

int check_conv_activation_args(const char* layer, int kind, const Mat& args, int needed) {
  // An empty Mat counts as no arguments; surplus ones are accepted.
  const int given = args.is_empty() ? 0 : args.w;
  if (given >= needed) return 0;
  diagnostic("%s activation %d takes %d arguments, not %d", layer, kind, needed, given);
  return kFailed;
}

int load_conv_weights(const char* layer, const ModelBin& mb, int weight_count, int has_bias, int output_channels,
                      Mat& weights, Mat& bias) {
  weights = mb.load_1d(weight_count, ModelBin::kTagged);
  if (weights.is_empty()) {
    diagnostic("%s weights (%d values) are missing", layer, weight_count);
    return kEmptyTensor;
  }
  // An array of weights shorter than the count would be read past its end.
  if (static_cast<int64_t>(weights.w) * weights.h * weights.d * weights.c * weights.pack_count < weight_count) {
    diagnostic("%s weights hold fewer than %d values", layer, weight_count);
    weights.release();
    return kEmptyTensor;
  }
  // Unlike the missing or short cases, this is a type mismatch, hence kFailed and not
  // kEmptyTensor.
  if (weights.elem_bytes != 4) {
    diagnostic("%s takes float weights, not %zu-byte values", layer, weights.elem_bytes);
    return kFailed;
  }
  if (has_bias != 0) {
    bias = mb.load_1d(output_channels, ModelBin::kRawFloat32);
    if (bias.is_empty() || bias.w * bias.h * bias.d * bias.c * bias.pack_count < output_channels) {
      diagnostic("%s bias (%d values) is missing", layer, output_channels);
      return kEmptyTensor;
    }
  }
  return 0;
}

}  // namespace vorn
