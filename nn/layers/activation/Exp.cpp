#include "nn/layers/activation/Exp.h"

#include <math.h>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

Exp::Exp() : base_value(-1.f), pre_scale(1.f), pre_shift(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int Exp::load_param(const ParamDict& pd) {
  base_value = pd.get_float(0, -1.f);
  pre_scale = pd.get_float(1, 1.f);
  pre_shift = pd.get_float(2, 0.f);
  return 0;
}

int Exp::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float scale = pre_scale, shift = pre_shift, base = base_value;
  if (base == -1.f) return walk_elements(blob, opt, "Exp", [=](float x) { return expf(x * scale + shift); });
  return walk_elements(blob, opt, "Exp", [=](float x) { return powf(base, x * scale + shift); });
}

VORN_DEFINE_LAYER_CLASSES(Exp, generic);

}  // namespace vorn
