// The grouped two-dimensional transposed convolution
// "DeconvolutionDepthWise": input and output channels split into
// `group_count` equal groups (depthwise: one channel per group); every input
// value of a group scatters its products with the kernel (as stored, not
// flipped) into a window of the full result, stride cells apart. The full
// result, with extra columns and rows on the right and bottom, is then cut
// by the pads or to a target size. One portable form, unpacked float32.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class DeconvolutionDepthWise : public Layer {
 public:
  DeconvolutionDepthWise();
  // Reads ids 0, 1, 11, 2, 12, 3, 13, 4, 15, 14, 16, 18, 19, 20, 21, 5, 6,
  // 7, 9, 10, each dependent default the value just read for its partner.
  // kFailed, with a message, for a group count, output channels, kernel
  // sizes, strides or dilations below 1, negative extras, and activation
  // kinds 2, 3 and 6 with fewer than 1, 2 and 2 arguments.
  int load_param(const ParamDict& pd) override;
  // The weights (tagged float32), then the bias (raw) when bias_present;
  // kEmptyTensor, with a message, for a missing or short array.
  int load_model(const ModelBin& mb) override;
  // kEmptyTensor, with a message, for channels that do not split into the
  // groups; kFailed, with a message, for a blob that is not unpacked 3-D
  // float32, weights that do not fit its channels, target sizes with no
  // positive pad and no same-size pad, and a target larger than the full
  // result; kEmptyTensor when a tensor cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int output_channels;
  int kernel_w;
  int kernel_h;
  int dilation_w;
  int dilation_h;
  int stride_w;
  int stride_h;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int extra_right;
  int extra_bottom;
  int target_w;
  int target_h;
  int bias_present;
  int weight_count;
  int group_count;
  int activation_kind;
  Mat activation_args;

  Mat weights;
  Mat bias;
};

}  // namespace vorn
