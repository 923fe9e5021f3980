/*
 * Sets the defaults and reads the three parameters for the logarithm and exponential layers, which
 * supply the arithmetic themselves.
 */
#include "nn/layers/activation/ScaledBaseLayer.h"

#include "nn/layers/core/ParamDict.h"

namespace vorn {

ScaledBaseLayer::ScaledBaseLayer() : base_value(-1.f), pre_scale(1.f), pre_shift(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int ScaledBaseLayer::load_param(const ParamDict& pd) {
  base_value = pd.get_float(0, -1.f);
  pre_scale = pd.get_float(1, 1.f);
  pre_shift = pd.get_float(2, 0.f);
  return 0;
}

}  // namespace vorn
