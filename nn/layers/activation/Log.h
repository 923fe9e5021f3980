// The logarithm, in place: t = x*pre_scale + pre_shift in float, then
// logf(t) (base_value exactly -1), or log(t) in double times the float
// 1/log(base_value), rounded once.
#pragma once

#include "nn/layers/activation/ScaledBaseLayer.h"

namespace vorn {

class Log : public ScaledBaseLayer {
 public:
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
