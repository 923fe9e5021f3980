// The exponential, in place, in float: t = x*pre_scale + pre_shift, then
// expf(t) (base_value exactly -1) or powf(base_value, t).
#pragma once

#include "nn/layers/activation/ScaledBaseLayer.h"

namespace vorn {

class Exp : public ScaledBaseLayer {
 public:
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
