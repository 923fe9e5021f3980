// A step, in place: 1 where x > step_level, else 0 (NaN gives 0).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Threshold : public Layer {
 public:
  Threshold();
  // id 0: step_level (default 0).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float step_level;
};

}  // namespace vorn
