// The exponential, in place, in float: t = x*pre_scale + pre_shift, then
// e^t (base_value exactly -1) or base_value^t through powf.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Exp : public Layer {
 public:
  Exp();
  // id 0: base_value (default -1, which selects e), 1: pre_scale (default
  // 1), 2: pre_shift (default 0).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float base_value;
  float pre_scale;
  float pre_shift;
};

}  // namespace vorn
