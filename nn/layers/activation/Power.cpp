/*
 * Raises each scaled and shifted value to a fixed exponent, one float at a time.
 */
#include "nn/layers/activation/Power.h"

#include <math.h>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

Power::Power() : exponent(1.f), pre_scale(1.f), pre_shift(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int Power::load_param(const ParamDict& pd) {
  exponent = pd.get_float(0, 1.f);
  pre_scale = pd.get_float(1, 1.f);
  pre_shift = pd.get_float(2, 0.f);
  return 0;
}

int Power::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float scale = pre_scale, shift = pre_shift, power = exponent;
  // A negative base with a non-integer exponent gives NaN, as powf defines; with exponent 2, scale
  // 1 and shift 1, x = 2 gives 9.
  return walk_elements(blob, opt, "Power", [=](float x) { return powf(x * scale + shift, power); });
}

VORN_DEFINE_LAYER_CLASSES(Power, generic);

}  // namespace vorn
