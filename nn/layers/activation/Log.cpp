#include "nn/layers/activation/Log.h"

#include <math.h>

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

Log::Log() : base_value(-1.f), pre_scale(1.f), pre_shift(0.f) {
  single_io = true;
  can_run_in_place = true;
}

int Log::load_param(const ParamDict& pd) {
  base_value = pd.get_float(0, -1.f);
  pre_scale = pd.get_float(1, 1.f);
  pre_shift = pd.get_float(2, 0.f);
  return 0;
}

int Log::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float scale = pre_scale, shift = pre_shift;
  if (base_value == -1.f) return walk_elements(blob, opt, "Log", [=](float x) { return logf(x * scale + shift); });
  // Base 1 makes the factor infinite, as C's division does.
  const double factor = static_cast<float>(1.0 / std::log(static_cast<double>(base_value)));
  return walk_elements(blob, opt, "Log", [=](float x) {
    return static_cast<float>(std::log(static_cast<double>(x * scale + shift)) * factor);
  });
}

VORN_DEFINE_LAYER_CLASSES(Log, generic);

}  // namespace vorn
