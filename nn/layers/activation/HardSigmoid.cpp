#include "nn/layers/activation/HardSigmoid.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

struct HardSigmoidElement {
  float alpha, beta, lower, upper;
  float operator()(float x) const {
    if (x < lower) return 0.f;
    if (x > upper) return 1.f;
    return x * alpha + beta;
  }
};

}  // namespace

int load_hard_ramp(const ParamDict& pd, const char* layer, float& alpha, float& beta, float& lower_limit,
                   float& upper_limit) {
  alpha = pd.get_float(0, 0.2f);
  beta = pd.get_float(1, 0.5f);
  if (!(alpha > 0.f)) {
    diagnostic("%s alpha %g must be above 0", layer, static_cast<double>(alpha));
    return kFailed;
  }
  const float inv = 1.f / alpha;
  lower_limit = -(inv * beta);
  upper_limit = lower_limit + inv;
  if (!std::isfinite(lower_limit) || !std::isfinite(upper_limit)) {
    diagnostic("%s alpha %g and beta %g give limits that are not finite", layer, static_cast<double>(alpha),
               static_cast<double>(beta));
    return kFailed;
  }
  return 0;
}

HardSigmoid::HardSigmoid() : alpha(0.2f), beta(0.5f), lower_limit(-2.5f), upper_limit(2.5f) {
  single_io = true;
  can_run_in_place = true;
}

int HardSigmoid::load_param(const ParamDict& pd) {
  return load_hard_ramp(pd, "HardSigmoid", alpha, beta, lower_limit, upper_limit);
}

int HardSigmoid::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "HardSigmoid", HardSigmoidElement{alpha, beta, lower_limit, upper_limit});
}

template <CpuLevel L>
int LayerForm<HardSigmoid, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  const float a = alpha, b = beta;
  return walk_with_lanes(
      blob, opt, "HardSigmoid", L, UnpackedGroups::eights,
      [&](float* p, long g8, long g4) { lanes.hard_sigmoid(p, g8, g4, a, b); },
      HardSigmoidElement{a, b, lower_limit, upper_limit});
}

VORN_DEFINE_LAYER_CLASSES(HardSigmoid, cpu_forms);

}  // namespace vorn
