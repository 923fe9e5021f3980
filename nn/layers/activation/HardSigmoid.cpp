/*
 * Applies a three-piece ramp to a blob: the plain class hands every value to one functor, while
 * the CPU forms send grouped floats to the level's vector loop and the leftovers to that same
 * functor.
 */
#include "nn/layers/activation/HardSigmoid.h"

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

struct HardSigmoidElement {
  float alpha, beta, lower, upper;
  float operator()(float x) const {
    // NaN fails both comparisons, so it takes the ramp and stays NaN; a value equal to either
    // limit takes the ramp too.
    if (x < lower) return 0.f;
    if (x > upper) return 1.f;
    return x * alpha + beta;
  }
};

}  // namespace

HardSigmoid::HardSigmoid() : HardRamp("HardSigmoid") {}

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
