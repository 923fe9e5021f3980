/*
 * Refuses convolution settings, weight records and blobs that do not fit together, and computes
 * the output size once the kernel is known to fit. A check returns 0 to go on, or logs a message
 * and returns an error code; the output arguments are complete after a 0 and must not be relied on
 * otherwise.
 */
#include "nn/layers/conv/ConvChecks.h"

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Results.h"

namespace vorn {

int check_conv_geometry(const char* layer, const char* name, int64_t value) {
  if (value <= kMaxConvGeometry) return 0;
  diagnostic("%s %s %lld is past the largest allowed, %lld", layer, name, static_cast<long long>(value),
             static_cast<long long>(kMaxConvGeometry));
  return kFailed;
}

int check_conv_weight_count(const char* layer, int weight_count, int64_t per_input, const char* what) {
  // A count of 0 would pass the remainder test, so it is refused on its own. per_input is the
  // divisor and must not be 0.
  if (weight_count >= 1 && weight_count % per_input == 0) return 0;
  diagnostic("%s weight_count %d is not a positive multiple of %s (%lld)", layer, weight_count, what,
             static_cast<long long>(per_input));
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
    // Released so that the short array does not stay behind in the caller's weights.
    weights.release();
    return kEmptyTensor;
  }
  if (weights.elem_bytes != 4) {
    diagnostic("%s takes float weights, not %zu-byte values", layer, weights.elem_bytes);
    return kFailed;
  }
  // With has_bias 0 the caller's bias is left as it was; the 3x3 pack 8 entry points turn an empty
  // one into a null pointer and start from 0.
  if (has_bias != 0) {
    bias = mb.load_1d(output_channels, ModelBin::kRawFloat32);
    if (bias.is_empty() || bias.w * bias.h * bias.d * bias.c * bias.pack_count < output_channels) {
      diagnostic("%s bias (%d values) is missing", layer, output_channels);
      return kEmptyTensor;
    }
  }
  return 0;
}

int check_conv_input_channels(const char* layer, int weight_inputs, int channels) {
  if (channels == weight_inputs) return 0;
  diagnostic("%s weights are for %d input channels, the blob has %d", layer, weight_inputs, channels);
  return kFailed;
}

int conv_check_input_channels(const Convolution& layer, const Mat& padded) {
  // A packed blob's c counts groups, so 4 groups of pack 8 are compared as 32 channels.
  return check_conv_input_channels("Convolution", layer.num_input(), padded.c * padded.pack_count);
}

int conv_output_size(const Convolution& layer, const Mat& padded, int kernel_w, int kernel_h, int& outw, int& outh) {
  // Kernels that come as inputs have sizes of their own: the extent is
  // computed wide.
  const int64_t extent_x = dilated_extent(layer.dilation_x, kernel_w);
  const int64_t extent_y = dilated_extent(layer.dilation_y, kernel_h);
  // Must come before the divisions: they round toward zero, so a padded width of 2 with extent 3
  // and stride 2 would give -1 / 2 + 1 = 1 column instead of a refusal.
  if (padded.w < extent_x || padded.h < extent_y) {
    diagnostic("Convolution kernel extent %lld x %lld exceeds the padded input %d x %d",
               static_cast<long long>(extent_x), static_cast<long long>(extent_y), padded.w, padded.h);
    return kEmptyTensor;
  }
  outw = static_cast<int>((padded.w - extent_x) / layer.stride_x + 1);
  outh = static_cast<int>((padded.h - extent_y) / layer.stride_y + 1);
  return 0;
}

}  // namespace vorn
