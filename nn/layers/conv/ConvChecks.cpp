#include "nn/layers/conv/ConvChecks.h"

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"

namespace vorn {

int conv_check_input_channels(const Convolution& layer, const Mat& padded) {
  const int channels = padded.c * padded.pack_count;
  if (channels == layer.num_input()) return 0;
  diagnostic("Convolution weights are for %d input channels, the blob has %d", layer.num_input(), channels);
  return kFailed;
}

int conv_output_size(const Convolution& layer, const Mat& padded, int kernel_w, int kernel_h, int& outw, int& outh) {
  const int extent_x = layer.dilation_x * (kernel_w - 1) + 1;
  const int extent_y = layer.dilation_y * (kernel_h - 1) + 1;
  if (padded.w < extent_x || padded.h < extent_y) {
    diagnostic("Convolution kernel extent %d x %d exceeds the padded input %d x %d", extent_x, extent_y, padded.w,
               padded.h);
    return kEmptyTensor;
  }
  outw = (padded.w - extent_x) / layer.stride_x + 1;
  outh = (padded.h - extent_y) / layer.stride_y + 1;
  return 0;
}

}  // namespace vorn
