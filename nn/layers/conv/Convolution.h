// The two-dimensional convolution layer: parameters and weight records, the
// padding rules (explicit and same-size), the reference forward in float32
// and int8, the hand-off of one-dimensional inputs to an InnerProduct layer,
// weights arriving as input blobs, and the int8 quantization of the weights
// at preparation. The CPU forms reuse its parameters, weights and padding.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Convolution : public Layer {
 public:
  Convolution();
  // Reads the fields in declaration order, so that a default naming another
  // field sees its value (pad_bottom defaults to the pad_top just read).
  // kFailed, with a message, for output channels, strides or dilations
  // below 1, for weights from the file whose kernel sizes are below 1 or
  // whose count is not a positive multiple of kernel area x output channels,
  // and for activation kinds 2, 3 and 6 with fewer than 1, 2 and 2
  // arguments.
  int load_param(const ParamDict& pd) override;
  // Weights (tagged array), bias (raw), with int8_mode the weight and input
  // scales, above 100 the output scale. kEmptyTensor, with a message, when
  // one of them is missing; kFailed, with a message, for an input scale of 0
  // or NaN.
  int load_model(const ModelBin& mb) override;
  // Quantizes float weights to int8 once, when int8 inference is on and
  // int8_mode is set. kFailed for int8 weights that the options or the
  // parameters would read as float.
  int create_pipeline(const RunOptions& opt) override;
  // The reference forward (unpacked float32 or int8 input).
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Weights (and bias) as input blobs: data, weights, bias.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  // The layer's border around `bottom` for its own kernel size, or for
  // another one; `padded` shares `bottom` when no border is due, comes from
  // the scratch allocator otherwise, and is empty when that fails.
  void pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const;
  void pad_input_for_kernel(const Mat& bottom, Mat& padded, int kernel_w, int kernel_h, const RunOptions& opt) const;

  // Derived counts.
  int kernel_area() const { return kernel_width * kernel_height; }
  // The input channels the weights were made for.
  int num_input() const;
  int kernel_extent_x() const { return dilation_x * (kernel_width - 1) + 1; }
  int kernel_extent_y() const { return dilation_y * (kernel_height - 1) + 1; }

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
  float pad_fill;
  int has_bias;
  int weight_count;
  int int8_mode;
  int activation_kind;
  Mat activation_args;
  int weights_from_inputs;

  Mat weights;
  Mat bias;
  Mat weight_scales;
  Mat input_scales;
  Mat output_scales;

 protected:
  int forward_int8(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  int hand_to_inner_product(const Mat& bottom, Mat& top, const RunOptions& opt) const;
};

// Element offsets of the kernel taps from the window origin inside a padded
// input `padded_w` elements wide, in tap order (kernel row outer, column
// inner).
std::vector<int> kernel_tap_offsets(int kernel_w, int kernel_h, int dilation_x, int dilation_y, int padded_w);

}  // namespace vorn
