/*
 * Validates the parameters, weights and window sizes of grouped layers; the checks return 0 on
 * success, or an error code after printing a diagnostic. Their order matters, because the later
 * ones divide without testing the divisor: check_group_params has to pass before
 * check_channels_split and check_weights_fit, and check_at_least_one has to accept the strides
 * before fit_windows. Sizes that could outgrow int are computed in 64 bits, so that an oversized
 * value is still seen as such when compared.
 */
#include "nn/layers/depthwise/GroupedChecks.h"

#include <limits>
#include <string>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/Results.h"

namespace vorn {

int64_t value_count(const Mat& m) {
  if (m.is_empty()) return 0;
  // The cast on the first factor makes the whole product 64-bit; 50000 x 50000 would already
  // overflow int.
  return static_cast<int64_t>(m.w) * m.h * m.d * m.c * m.pack_count;
}

// A kernel of 3 with dilation 2 spans 2 * 2 + 1 = 5 elements; a kernel of 1 spans 1 at any
// dilation.
int64_t dilated_extent(int kernel, int dilation) { return static_cast<int64_t>(dilation) * (kernel - 1) + 1; }

bool unpacked_floats(const Mat& m) { return !m.is_empty() && m.pack_count == 1 && m.elem_bytes == 4; }

// The lower bound is tested first because the remainder below is undefined for a group count of 0.
int check_group_params(const char* layer, int group_count, int output_channels) {
  if (group_count < 1) {
    diagnostic("%s group_count %d: must be at least 1", layer, group_count);
    return kFailed;
  }
  if (output_channels % group_count != 0) {
    diagnostic("%s output_channels %d is not a multiple of group_count %d", layer, output_channels, group_count);
    return kEmptyTensor;
  }
  return 0;
}

int check_at_least_one(const char* layer, const char* what, const int* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (values[i] < 1) {
      diagnostic("%s needs %s of at least 1, got %d", layer, what, values[i]);
      return kFailed;
    }
  }
  return 0;
}

int check_kernel_extent(const char* layer, int64_t extent) {
  if (extent <= kMaxLayerGeometry) return 0;
  diagnostic("%s kernel extent %lld is past the largest allowed, %lld", layer, static_cast<long long>(extent),
             static_cast<long long>(kMaxLayerGeometry));
  return kFailed;
}

// Only the upper limit is tested, and a value equal to it passes; a lower bound, where one is
// needed, comes from check_at_least_one.
int check_window_geometry(const char* layer, const char* what, const int* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (values[i] > kMaxLayerGeometry) {
      diagnostic("%s %s: %d is past the largest allowed, %lld", layer, what, values[i],
                 static_cast<long long>(kMaxLayerGeometry));
      return kFailed;
    }
  }
  return 0;
}

// Without has_bias the caller's bias is left untouched. A missing or short array is released
// before returning, but weights that were loaded stay in place when their type is refused or the
// bias fails.
int load_grouped_weights(const char* layer, const ModelBin& mb, int weight_count, int has_bias, int output_channels,
                         bool int8_ok, Mat& weights, Mat& bias) {
  weights = mb.load_1d(weight_count, ModelBin::kTagged);
  // An array shorter than the count would be read past its end.
  if (weights.is_empty() || value_count(weights) < weight_count) {
    diagnostic("%s weights (%d values) are missing", layer, weight_count);
    weights.release();
    return kEmptyTensor;
  }
  // Four-byte values are accepted for every layer, one-byte values only with int8_ok, and any
  // other size is refused.
  if (weights.elem_bytes != 4 && !(int8_ok && weights.elem_bytes == 1)) {
    diagnostic("%s takes float weights, not %zu-byte values", layer, weights.elem_bytes);
    return kFailed;
  }
  if (has_bias != 0) {
    bias = mb.load_1d(output_channels, ModelBin::kRawFloat32);
    if (bias.is_empty() || value_count(bias) < output_channels) {
      diagnostic("%s bias (%d values) is missing", layer, output_channels);
      bias.release();
      return kEmptyTensor;
    }
  }
  return 0;
}

int check_channels_split(const char* layer, const char* what, int channels, int group_count) {
  // The test for at least 1 is needed because 0 leaves no remainder and would otherwise count as
  // an even split.
  if (channels >= 1 && channels % group_count == 0) return 0;
  diagnostic("%s %s %d do not split into %d groups", layer, what, channels, group_count);
  return kFailed;
}

int check_weights_fit(const char* layer, const char* source, int64_t weights, int output_channels, int input_channels,
                      int group_count, int64_t taps) {
  // With 8 output channels, 4 input channels, 2 groups and 9 taps this is 8 * 2 * 9 = 144. The
  // division truncates, so the input channels should already be known to split into the groups.
  const int64_t needed = static_cast<int64_t>(output_channels) * (input_channels / group_count) * taps;
  if (weights == needed) return 0;
  diagnostic(
      "%s %s %lld does not fit the input: %d output channels x %d input channels per group x %lld taps "
      "need %lld",
      layer, source, static_cast<long long>(weights), output_channels, input_channels / group_count,
      static_cast<long long>(taps), static_cast<long long>(needed));
  return kFailed;
}

int fit_windows(const char* layer, int dims, const int* padded, const int* extents, const int* strides, int* out) {
  bool fits = true;
  // This must precede the division, which truncates toward zero: padded 2, extent 3 and stride 2
  // would give -1 / 2 + 1 = 1, a window reaching outside the input. On failure `out` is not
  // written.
  for (int i = 0; i < dims; ++i) fits = fits && padded[i] >= extents[i];
  if (fits) {
    // Padded 7, extent 3 and stride 2 give 4 / 2 + 1 = 3 windows, starting at 0, 2 and 4.
    for (int i = 0; i < dims; ++i) out[i] = (padded[i] - extents[i]) / strides[i] + 1;
    return 0;
  }
  std::string kernel, input;
  for (int i = 0; i < dims; ++i) {
    kernel += (i == 0 ? "" : " x ") + std::to_string(extents[i]);
    input += (i == 0 ? "" : " x ") + std::to_string(padded[i]);
  }
  diagnostic("%s kernel extent %s exceeds the padded input %s", layer, kernel.c_str(), input.c_str());
  return kEmptyTensor;
}

}  // namespace vorn
