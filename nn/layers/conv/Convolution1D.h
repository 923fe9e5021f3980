// The one-dimensional convolution layer: a signal is a two-dimensional blob
// whose w is the length the kernel slides along and whose h counts the
// channels (or channel groups when packed). The generic class holds the
// parameters, the weights, the padding rule and a reference forward; the
// CPU forms add a packed weight layout and run the kernel of each pair of
// input and output packs (Conv1dKernels.h).
#pragma once

#include <cstdint>

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Convolution1D : public Layer {
 public:
  Convolution1D();
  // Reads ids 0, 1, 2, 3, 4, 15, 18, 5, 6, 9, 10, 19 in that order.
  // kFailed, with a message, for output channels, kernel width (weights
  // from the file), stride or dilation below 1, a weight count that is not
  // a positive multiple of kernel width x output channels, and activation
  // kinds 2, 3 and 6 with fewer than 1, 2 and 2 arguments.
  int load_param(const ParamDict& pd) override;
  // Weights (tagged array), then the bias (raw) when has_bias.
  int load_model(const ModelBin& mb) override;
  // The reference forward of unpacked float32 signals.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // Weights (and bias) as input blobs: signal, weights (w taps, h input
  // channels, c output channels), bias.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  // The border for a kernel of `kernel_w` taps: pad_left and pad_right as
  // given when one is positive, same-size padding when both are -233 (the
  // odd cell after the signal) or both -234 (before it), else none.
  // `padded` shares `bottom` without a border; otherwise it comes from the
  // scratch allocator and is empty when the padding fails.
  void pad_input(const Mat& bottom, Mat& padded, int kernel_w, const RunOptions& opt) const;

  // The input channels the loaded weights were made for (0 without them).
  int num_input() const;
  // Within int: load_param and the forward with kernels from inputs bound
  // the extent (ConvChecks.h) before any use; summed in 64 bits all the same.
  int kernel_extent(int kernel_w) const { return static_cast<int>(int64_t{dilation_x} * (kernel_w - 1) + 1); }

  int output_channels;
  int kernel_width;
  int dilation_x;
  int stride_x;
  int pad_left;
  int pad_right;
  float pad_fill;
  int has_bias;
  int weight_count;
  int activation_kind;
  Mat activation_args;
  int weights_from_inputs;

  Mat weights;
  Mat bias;
};

// The CPU forms: the packed weight layout made once, the forward through
// the pack pair's kernel, weights as inputs through an inner layer.
template <CpuLevel L>
class LayerForm<Convolution1D, L> : virtual public Convolution1D {
 public:
  LayerForm() { accepts_packed = true; }
  // kEmptyTensor when the packed weight layout cannot be made.
  int create_pipeline(const RunOptions& opt) override;
  // kFailed, with a message, for a blob whose channels differ from the
  // weights' or whose pack pair the form has no kernel for.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  // The first failure of the inner layer's steps, or 0.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  Mat weights_transformed;
};

}  // namespace vorn
