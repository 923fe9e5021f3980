// The grouped one-dimensional convolution "ConvolutionDepthWise1D": a
// signal is a two-dimensional blob whose rows are channels (w the length,
// h the channels); the output has `output_channels` rows. Dilation, stride,
// explicit or same-size padding at both ends with a fill value, a bias, the
// fused activation and kernels from inputs; no int8 path, no packed blobs,
// one class for every processor.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class ConvolutionDepthWise1D : public Layer {
 public:
  ConvolutionDepthWise1D();

  // Reads ids 0, 1, 2, 3, 4, 15, 18, 5, 6, 7, 9, 10, 19 in that order.
  // kFailed, with a message, for a group count, stride or dilation below 1,
  // output channels or kernel length below 1 with weights from the file, a
  // weight count that is not a positive multiple of output channels x kernel
  // length, and activation kinds 2, 3 and 6 with too few arguments;
  // kEmptyTensor for output channels that are not a multiple of the group
  // count.
  int load_param(const ParamDict& pd) override;
  // The weights (tagged float32) and, when present, the bias (raw float32),
  // also with kernels from inputs. kEmptyTensor, with a message, for a
  // missing or short array; kFailed for int8 weights.
  int load_model(const ModelBin& mb) override;
  // kFailed, with a message, for a blob that is not an unpacked float32
  // signal or whose rows do not split into the groups or fit weight_count;
  // kEmptyTensor, with a message, when the padded signal is shorter than
  // the dilated kernel.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Kernels from inputs: signal, kernel (w taps, h input rows per group, c
  // output rows), bias when bias_present.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int output_channels;
  int kernel_w;
  int dilation_w;
  int stride_w;
  int pad_left;
  int pad_right;
  float pad_fill_value;
  int bias_present;
  int weight_count;
  int group_count;
  int activation_kind;
  Mat activation_args;
  int weights_from_inputs;

  Mat weights;
  Mat bias;

 private:
  int run_float(const Mat& bottom, Mat& top, const float* kernel, const float* bias_values, int kernel_length,
                int channels_out, const RunOptions& opt) const;
};

}  // namespace vorn
