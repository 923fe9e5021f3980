// The logarithm, in place: t = x*pre_scale + pre_shift in float, then
// logf(t) (base_value exactly -1), or log(t) in double times the float
// 1/log(base_value), rounded once.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Log : public Layer {
 public:
  Log();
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
