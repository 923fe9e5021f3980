// The grouped two-dimensional convolution "ConvolutionDepthWise": input and
// output channels split into `group_count` equal groups, output group g
// computed from input group g alone; the depthwise case has one channel per
// group. Dilation, stride, explicit or same-size padding with a fill value,
// a bias, the fused activation on every output value, an int8 path with
// per-group scales, and kernels (and bias) arriving as input blobs.
//
// This generic class defines the values every form computes: its forward is
// the reference loop (GroupedConvolution.h), float32 sums in a fixed order.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class ConvolutionDepthWise : public Layer {
 public:
  ConvolutionDepthWise();

  // Reads ids 0, 1, 11, 2, 12, 3, 13, 4, 15, 14, 16, 18, 5, 6, 7, 8, 9, 10,
  // 19 in that order, each dependent default the value just read for its
  // partner. kFailed, with a message, for a group count, stride or dilation
  // below 1, output channels or kernel sizes below 1 with weights from the
  // file, an int8_scale_mode other than 0, 1, 2, 101 and 102, and activation
  // kinds 2, 3 and 6 with fewer than 1, 2 and 2 arguments; kEmptyTensor for
  // output channels that are not a multiple of the group count.
  int load_param(const ParamDict& pd) override;
  // Nothing with kernels from inputs. Otherwise the weights (tagged: float32
  // or int8), the bias (raw float32) when present, and by int8_scale_mode
  // the scales: 1 and 101 one weight scale per group, 2 and 102 one for all,
  // each with one input scale; above 100 one output scale. kEmptyTensor,
  // with a message, for a missing or short array.
  int load_model(const ModelBin& mb) override;
  // With int8 inference on and an int8_scale_mode, quantizes float weights
  // group by group, once. kFailed, with a message, for int8 weights that
  // would be read as float (int8_scale_mode 0, or int8 inference off);
  // kEmptyTensor when the int8 tensor or a group's conversion is empty.
  int create_pipeline(const RunOptions& opt) override;
  // The float forward, or the int8 one for int8 weights with int8 inference
  // on. kFailed, with a message, for a blob that is not unpacked float32 (or
  // int8 on the int8 path) of two or three dimensions, input channels that do
  // not split into the groups (kEmptyTensor on the int8 path) or do not fit
  // weight_count; kEmptyTensor, with a message, when the padded input is
  // smaller than the dilated kernel on an axis.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Kernels from inputs: data, kernel (w x h taps, c output channels; a
  // four-dimensional kernel holds the input channels of a group in d), and
  // the bias when bias_present. The kernel's values must be output channels
  // x input channels per group x taps.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  // The border around `bottom` for a kernel of `kernel_width` x
  // `kernel_height` taps; `padded` shares `bottom` without one, comes from
  // the scratch allocator otherwise and is empty when that fails.
  void pad_input_for_kernel(const Mat& bottom, Mat& padded, int kernel_width, int kernel_height,
                            const RunOptions& opt) const;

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
  float pad_fill_value;
  int bias_present;
  int weight_count;
  int group_count;
  int int8_scale_mode;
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
  // Runs the float loop over `padded` into `top` (created here).
  int run_float(const Mat& padded, Mat& top, const float* kernel, const float* bias_values, int kernel_width,
                int kernel_height, int channels_out, const RunOptions& opt) const;
  int quantize_weights(const RunOptions& opt);
};

}  // namespace vorn
