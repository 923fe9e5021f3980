/*
 * Takes a scaled and shifted logarithm of each value, choosing between the natural and the general
 * base once per call, outside the element loop.
 */
#include "nn/layers/activation/Log.h"

#include <math.h>

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

int Log::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float scale = pre_scale, shift = pre_shift;
  if (base_value == -1.f) return walk_elements(blob, opt, "Log", [=](float x) { return logf(x * scale + shift); });
  // Base 1 makes the factor infinite, as C's division does.
  const double factor = static_cast<float>(1.0 / std::log(static_cast<double>(base_value)));
  // Base 2 makes the factor about 1.4427, so t = 8 gives 2.0794 * 1.4427 = 3.
  return walk_elements(blob, opt, "Log", [=](float x) {
    return static_cast<float>(std::log(static_cast<double>(x * scale + shift)) * factor);
  });
}

VORN_DEFINE_LAYER_CLASSES(Log, generic);

}  // namespace vorn
