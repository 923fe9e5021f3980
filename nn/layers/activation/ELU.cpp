/*
 * Bends negative floats towards -negative_gain, working in double; zero, positives and NaN fail
 * the comparison and return unchanged.
 */
#include "nn/layers/activation/ELU.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

ELU::ELU() : negative_gain(0.1f) {
  single_io = true;
  can_run_in_place = true;
}

int ELU::load_param(const ParamDict& pd) {
  negative_gain = pd.get_float(0, 0.1f);
  return 0;
}

int ELU::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const double gain = negative_gain;
  return walk_elements(blob, opt, "ELU", [gain](float x) {
    // With the default gain, x = -1 gives (0.3679 - 1) * 0.1, about -0.0632.
    if (x < 0.f) return static_cast<float>((std::exp(static_cast<double>(x)) - 1.0) * gain);
    return x;
  });
}

VORN_DEFINE_LAYER_CLASSES(ELU, generic);

}  // namespace vorn
