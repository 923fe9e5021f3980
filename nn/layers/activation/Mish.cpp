/*
 * Computes Mish with two scalar formulas: one for the plain class, and one for the values left
 * over after the CPU forms' vector groups.
 */
#include "nn/layers/activation/Mish.h"

#include <math.h>

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

float mish_reference(float x) {
  float softplus = x;
  if (!(x > 20.f)) {
    const float e = expf(x);
    // Below -20, e^x is under 2.1e-9, so e + 1 would round to 1 in float and logf would give 0; e
    // itself keeps the small result.
    softplus = x < -20.f ? e : logf(e + 1.f);
  }
  return static_cast<float>(std::tanh(static_cast<double>(softplus)) * static_cast<double>(x));
}

// Large v overflows exp to infinity, tanh then gives 1 and the result is x.
float mish_leftover(float x) {
  const double v = x;
  return static_cast<float>(std::tanh(std::log(std::exp(v) + 1.0)) * v);
}

}  // namespace

Mish::Mish() {
  single_io = true;
  can_run_in_place = true;
}

int Mish::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "Mish", mish_reference);
}

template <CpuLevel L>
int LayerForm<Mish, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  return walk_with_lanes(
      blob, opt, "Mish", L, UnpackedGroups::eights_then_fours,
      [&](float* p, long g8, long g4) { lanes.mish(p, g8, g4); }, mish_leftover);
}

VORN_DEFINE_LAYER_CLASSES(Mish, cpu_forms);

}  // namespace vorn
