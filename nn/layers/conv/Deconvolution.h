// The two-dimensional transposed convolution: every input cell scatters its
// products with the kernel (applied as stored, not flipped) into a window of
// the full output, stride cells apart; the full output is then cut back by
// the pads or to a requested size. One portable form, unpacked float32.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Deconvolution : public Layer {
 public:
  Deconvolution();
  // Reads the fields in declaration order, so that a default naming another
  // field sees its value. kFailed, with a message, for output channels,
  // kernel sizes, strides or dilations below 1, a weight count that is not
  // a positive multiple of kernel area x output channels, and activation
  // kinds 2 and 3 with fewer than 1 and 2 arguments.
  int load_param(const ParamDict& pd) override;
  // Weights (tagged array), then the bias (raw) when has_bias.
  int load_model(const ModelBin& mb) override;
  // kFailed, with a message, for a blob that is not unpacked 3-D float32,
  // whose channels differ from the weights', or a requested output larger
  // than the full output; kEmptyTensor when a tensor cannot be made or the
  // pads cut more than the full output holds.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int kernel_area() const { return kernel_width * kernel_height; }
  // The input channels the weights were made for (0 without them).
  int num_input() const;

  int output_channels;
  int kernel_width;
  int kernel_height;
  int dilation_x;
  int dilation_y;
  int stride_x;
  int stride_y;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int output_pad_right;
  int output_pad_bottom;
  int output_width;
  int output_height;
  int has_bias;
  int weight_count;
  int activation_kind;
  Mat activation_args;

  Mat weights;
  Mat bias;
};

}  // namespace vorn
