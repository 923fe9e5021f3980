/*
 * Applies one double-precision formula to each value; below about -37, e^x + 1 rounds to 1 in
 * double and the result is 0.
 */
#include "nn/layers/activation/Softplus.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

Softplus::Softplus() {
  single_io = true;
  can_run_in_place = true;
}

int Softplus::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "Softplus",
                       [](float x) { return static_cast<float>(std::log(std::exp(static_cast<double>(x)) + 1.0)); });
}

VORN_DEFINE_LAYER_CLASSES(Softplus, generic);

}  // namespace vorn
