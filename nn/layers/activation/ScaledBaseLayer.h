// What Exp and Log share: their parameters and fields. Both first form t =
// x*pre_scale + pre_shift in float; a base_value of exactly -1 selects e.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class ScaledBaseLayer : public Layer {
 public:
  // id 0: base_value (default -1), 1: pre_scale (default 1), 2: pre_shift
  // (default 0).
  int load_param(const ParamDict& pd) override;

  float base_value;
  float pre_scale;
  float pre_shift;

 protected:
  ScaledBaseLayer();
};

}  // namespace vorn
