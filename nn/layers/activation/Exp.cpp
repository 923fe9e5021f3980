/*
 * Chooses expf or powf once per call, before the walk, so the work per float is one scaled shift
 * and one library call.
 */
#include "nn/layers/activation/Exp.h"

#include <math.h>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

int Exp::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float scale = pre_scale, shift = pre_shift, base = base_value;
  // Scale 2 and shift 1 turn x = 3 into e^7.
  if (base == -1.f) return walk_elements(blob, opt, "Exp", [=](float x) { return expf(x * scale + shift); });
  return walk_elements(blob, opt, "Exp", [=](float x) { return powf(base, x * scale + shift); });
}

VORN_DEFINE_LAYER_CLASSES(Exp, generic);

}  // namespace vorn
