// Folds a float32 tensor of one, two or three dimensions over the chosen
// dimensions with one of eleven operations (ReductionOp). Axes count from
// the outermost dimension (c, h, w of a 3-D input; h, w of a 2-D one) and
// may be negative (from the end); a 1-D input is always folded to one
// element. Without keep_dims the kept dimensions are packed into the fewest
// dimensions in their order; with it the folded ones stay with extent 1.
//
// Each contiguous run (a row, or a channel's w x h values) is folded
// strictly in memory order; where several rows or channels feed one output
// element their partial results are combined in order by one thread, so a
// result has the same bits at every thread count. The coefficient scales
// the sums, maxima, minima and products only when it differs from 1 by more
// than FLT_EPSILON; the mean always multiplies by coefficient / count.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

enum class ReductionOp {
  sum = 0,
  sum_of_abs = 1,
  sum_of_squares = 2,
  mean = 3,
  max = 4,
  min = 5,
  product = 6,
  l1_norm = 7,
  l2_norm = 8,
  log_sum = 9,
  log_sum_exp = 10,
};

class Reduction : public Layer {
 public:
  Reduction();

  // ids 0 operation (0), 1 reduce_all (1), 2 coefficient (1.0), 3 axes (an
  // int array; none), 4 keep_dims (0). 0.
  int load_param(const ParamDict& pd) override;

  // 0; kFailed with a message for an operation outside 0..10, an input of
  // other than 1 to 3 dimensions, one whose elements are not unpacked
  // float32 (4 bytes, pack_count 1), an axis that resolves outside 0..2, and
  // a 2-D or 3-D input with no dimension of its own selected; kEmptyTensor
  // when the output or a scratch tensor cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int operation;
  int reduce_all;
  float coefficient;
  Mat axes;
  int keep_dims;
};

}  // namespace vorn
