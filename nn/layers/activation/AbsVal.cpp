/*
 * Negates each float that compares below 0; -0 and NaN fail that comparison, so walk_elements
 * writes them back as they were.
 */
#include "nn/layers/activation/AbsVal.h"

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

AbsVal::AbsVal() {
  single_io = true;
  can_run_in_place = true;
}

int AbsVal::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "AbsVal", [](float x) { return x < 0.f ? -x : x; });
}

VORN_DEFINE_LAYER_CLASSES(AbsVal, generic);

}  // namespace vorn
