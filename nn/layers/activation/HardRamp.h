// What HardSigmoid and HardSwish share: the ramp r(x) = clamp(alpha*x +
// beta, 0, 1), its parameters and the limits derived from them.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class HardRamp : public Layer {
 public:
  // id 0: alpha (default 0.2), 1: beta (default 0.5); then the limits in
  // float in this order: inv = 1/alpha, lower_limit = -(inv*beta),
  // upper_limit = lower_limit + inv. The element path compares with the
  // limits and the vector path clamps, which agree only for a rising ramp
  // with finite limits: an alpha that is not above 0, or limits that are not
  // finite, give kFailed with a message naming the layer.
  int load_param(const ParamDict& pd) override;

  float alpha;
  float beta;
  float lower_limit;
  float upper_limit;

 protected:
  // `kind`: the type name for messages.
  explicit HardRamp(const char* kind);

 private:
  const char* kind_;
};

}  // namespace vorn
