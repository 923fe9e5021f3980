// The volumetric convolution: four-dimensional unpacked float32 blobs
// (w x h x d x c), six pads with same-size padding, bias and the fused
// activation of the convolution layers. One portable form.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Convolution3D : public Layer {
 public:
  Convolution3D();
  // Reads the fields in declaration order, so that a default naming another
  // field sees its value (kernel_depth defaults to the kernel_width just
  // read). kFailed, with a message, for output channels, kernel sizes,
  // strides or dilations below 1, a weight count that is not a positive
  // multiple of kernel volume x output channels, and activation kinds 2, 3
  // and 6 with fewer than 1, 2 and 2 arguments.
  int load_param(const ParamDict& pd) override;
  // Weights (tagged array), then the bias (raw) when has_bias.
  int load_model(const ModelBin& mb) override;
  // kFailed, with a message, for a blob that is not unpacked 4-D float32 or
  // whose channels differ from the weights'; kEmptyTensor when the padded
  // input is smaller than the dilated kernel or a tensor cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  // The border: the six pads as given when one is positive; same-size
  // padding when all six are -233 (odd cells at the ends) or all -234 (at
  // the starts), an axis whose amount comes out negative getting none;
  // else none. `padded` shares `bottom` without a border, else comes from
  // the scratch allocator (empty when the padding fails).
  void pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const;

  int kernel_volume() const { return kernel_width * kernel_height * kernel_depth; }
  // The input channels the weights were made for (0 without them).
  int num_input() const;

  int output_channels;
  int kernel_width;
  int kernel_height;
  int kernel_depth;
  int dilation_x;
  int dilation_y;
  int dilation_z;
  int stride_x;
  int stride_y;
  int stride_z;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int pad_front;
  int pad_behind;
  float pad_fill;
  int has_bias;
  int weight_count;
  int activation_kind;
  Mat activation_args;

  Mat weights;
  Mat bias;
};

}  // namespace vorn
