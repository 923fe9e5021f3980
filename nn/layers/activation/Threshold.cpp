/*
 * Maps each value to 0 or 1 by comparing it with a single parameter.
 */
#include "nn/layers/activation/Threshold.h"

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

Threshold::Threshold() : step_level(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int Threshold::load_param(const ParamDict& pd) {
  step_level = pd.get_float(0, 0.f);
  return 0;
}

int Threshold::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float level = step_level;
  // The comparison is strict: with level 0.5, an x of 0.5 gives 0 and the next float above it
  // gives 1.
  return walk_elements(blob, opt, "Threshold", [level](float x) { return x > level ? 1.f : 0.f; });
}

VORN_DEFINE_LAYER_CLASSES(Threshold, generic);

}  // namespace vorn
