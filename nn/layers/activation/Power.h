// The power, in place, in float: powf(x*pre_scale + pre_shift, exponent).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Power : public Layer {
 public:
  Power();
  // id 0: exponent (default 1), 1: pre_scale (default 1), 2: pre_shift
  // (default 0).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float exponent;
  float pre_scale;
  float pre_shift;
};

}  // namespace vorn
