// Pooling along each row of a two-dimensional tensor (h rows of w values)
// by maximum or average: globally (one value per row), adaptively (to
// adaptive_w cells per row, which may overlap) or window by window over the
// row bordered by pad_mode (PoolBorder.h), with the border rules of the
// two-dimensional Pooling. Its averages divide each sum by its count in
// float32 (by kernel_w when the border counts), except the global one,
// which multiplies by the reciprocal of w.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Pooling1D : public Layer {
 public:
  Pooling1D();

  // ids 0 pool_method (0), 1 kernel_w (0), 2 stride_w (1), 3 pad_left (0),
  // 14 pad_right (pad_left), 4 global_pool (0), 5 pad_mode (0), 6
  // count_pad_in_average (0), 7 adaptive_output (0), 8 adaptive_w (0).
  // kFailed with a message, the layer unchanged, for a pool_method other
  // than 0 and 1.
  int load_param(const ParamDict& pd) override;

  // 0; kFailed with a message for an input that is not two-dimensional and
  // unpacked, or a window or stride below 1; kEmptyTensor when a tensor
  // cannot be made and, with a message, when the bordered row is shorter
  // than the window.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  // `padded` shares `bottom` when pad_mode adds no border, else it is the
  // bordered copy from the scratch allocator (empty when that failed).
  void pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const;

  int pool_method;
  int kernel_w;
  int stride_w;
  int pad_left;
  int pad_right;
  int global_pool;
  int pad_mode;
  int count_pad_in_average;
  int adaptive_output;
  int adaptive_w;
};

}  // namespace vorn
