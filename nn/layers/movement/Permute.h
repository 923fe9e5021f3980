// Reorders the axes of a tensor by one of the fixed orders of its
// dimensionality (2 for two, 6 for three, 24 for four dimensions). An order
// outside the table, or scalars that are not 4 bytes wide, give kFailed.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Permute : public Layer {
 public:
  Permute();
  // id 0: the order (default 0).
  int load_param(const ParamDict& pd) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int axis_order;
};

}  // namespace vorn
