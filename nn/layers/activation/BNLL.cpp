/*
 * Evaluates each float in double on the branch whose exponent is not positive, then rounds to
 * float32 once.
 */
#include "nn/layers/activation/BNLL.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

BNLL::BNLL() {
  single_io = true;
  can_run_in_place = true;
}

int BNLL::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "BNLL", [](float x) {
    const double v = x;
    if (x > 0.f) return static_cast<float>(v + std::log(1.0 + std::exp(-v)));
    // NaN also lands here and stays NaN; 0 gives log 2, about 0.693.
    return static_cast<float>(std::log(1.0 + std::exp(v)));
  });
}

VORN_DEFINE_LAYER_CLASSES(BNLL, generic);

}  // namespace vorn
