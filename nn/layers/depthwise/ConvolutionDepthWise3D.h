// The grouped three-dimensional convolution "ConvolutionDepthWise3D" over
// four-dimensional blobs (w, h, d, channels): per-axis kernel size, dilation
// and stride, explicit or same-size padding on six sides with a fill value,
// a bias and the fused activation; no int8 path, no kernels from inputs, no
// packed blobs, one class for every processor.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class ConvolutionDepthWise3D : public Layer {
 public:
  ConvolutionDepthWise3D();

  // Reads ids 0, 1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 15, 14, 16, 24, 17, 18,
  // 5, 6, 7, 9, 10 in that order, each dependent default the value just read
  // for its partner. kFailed, with a message, for a group count, output
  // channels, kernel size, stride or dilation below 1, a weight count that
  // is not a positive multiple of output channels x kernel volume, and
  // activation kinds 2, 3 and 6 with too few arguments; kEmptyTensor for
  // output channels that are not a multiple of the group count.
  int load_param(const ParamDict& pd) override;
  // The weights (tagged float32), then the bias (raw float32) when present.
  // kEmptyTensor, with a message, for a missing or short array; kFailed for
  // int8 weights.
  int load_model(const ModelBin& mb) override;
  // kFailed, with a message, for a blob that is not an unpacked
  // four-dimensional float32 one or whose channels do not split into the
  // groups or fit weight_count; kEmptyTensor, with a message, when the
  // padded input is smaller than the dilated kernel on an axis.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int output_channels;
  int kernel_w;
  int kernel_h;
  int kernel_d;
  int dilation_w;
  int dilation_h;
  int dilation_d;
  int stride_w;
  int stride_h;
  int stride_d;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int pad_front;
  int pad_behind;
  float pad_fill_value;
  int bias_present;
  int weight_count;
  int group_count;
  int activation_kind;
  Mat activation_args;

  Mat weights;
  Mat bias;
};

}  // namespace vorn
