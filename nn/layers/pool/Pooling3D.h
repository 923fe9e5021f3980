// Pooling of four-dimensional tensors (w x h x d per channel) by maximum or
// average: globally (the two-dimensional layer's global kernels over the
// w x h x d values), adaptively (to adaptive_w x adaptive_h x adaptive_d
// cells, which may overlap) or window by window over the volume bordered by
// pad_mode on each of its three axes (PoolBorder.h). The excluding average
// divides by its count; the including one multiplies by the float32
// reciprocal of the window's size, and the adaptive one applies 1 / cell
// height, then divides by the cell width, then multiplies by 1 / cell depth.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Pooling3D : public Layer {
 public:
  Pooling3D();

  // ids 0 pool_method (0), 1 kernel_w (0), 11 kernel_h and 21 kernel_d
  // (kernel_w), 2 stride_w (1), 12 stride_h and 22 stride_d (stride_w), 3
  // pad_left (0), 14 pad_right (pad_left), 13 pad_top (pad_left), 15
  // pad_bottom (pad_top), 23 pad_front (pad_top), 16 pad_behind (pad_front),
  // 4 global_pool, 5 pad_mode, 6 count_pad_in_average, 7 adaptive_output
  // (0 each), 8 adaptive_w (0), 18 adaptive_h and 28 adaptive_d
  // (adaptive_w). kFailed with a message, the layer unchanged, for a
  // pool_method other than 0 and 1.
  int load_param(const ParamDict& pd) override;

  // 0; kFailed with a message for an input that is not four-dimensional and
  // unpacked, or a window or stride below 1; kEmptyTensor when a tensor
  // cannot be made and, with a message, when a bordered extent is smaller
  // than its window.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  // `padded` shares `bottom` when pad_mode adds no border, else it is the
  // bordered copy from the scratch allocator (empty when that failed).
  void pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const;

  int pool_method;
  int kernel_w;
  int kernel_h;
  int kernel_d;
  int stride_w;
  int stride_h;
  int stride_d;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int pad_front;
  int pad_behind;
  int global_pool;
  int pad_mode;
  int count_pad_in_average;
  int adaptive_output;
  int adaptive_w;
  int adaptive_h;
  int adaptive_d;
};

}  // namespace vorn
