/*
 * Scales each value by a clamped ramp of itself, through one functor in the plain class and
 * through the level's vector loop plus that functor in the CPU forms.
 */
#include "nn/layers/activation/HardSwish.h"

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

struct HardSwishElement {
  float alpha, beta, lower, upper;
  float operator()(float x) const {
    if (x < lower) return 0.f;
    if (x > upper) return x;
    // With alpha 1/6 and beta 0.5, x = 1.5 gives (0.25 + 0.5) * 1.5 = 1.125. NaN fails both
    // comparisons above and stays NaN here.
    return (x * alpha + beta) * x;
  }
};

}  // namespace

HardSwish::HardSwish() : HardRamp("HardSwish") {}

int HardSwish::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "HardSwish", HardSwishElement{alpha, beta, lower_limit, upper_limit});
}

template <CpuLevel L>
int LayerForm<HardSwish, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  const float a = alpha, b = beta;
  return walk_with_lanes(
      blob, opt, "HardSwish", L, UnpackedGroups::eights,
      [&](float* p, long g8, long g4) { lanes.hard_swish(p, g8, g4, a, b); },
      HardSwishElement{a, b, lower_limit, upper_limit});
}

VORN_DEFINE_LAYER_CLASSES(HardSwish, cpu_forms);

}  // namespace vorn
