/*
 * Computes Swish with a float formula in the plain class and a double one for the CPU forms'
 * leftover values.
 */
#include "nn/layers/activation/Swish.h"

#include <math.h>

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

// For x = -100, expf(100) overflows to infinity and the quotient is -0; swish_leftover still gives
// about -3.7e-42 there.
float swish_reference(float x) { return x / (expf(-x) + 1.f); }

float swish_leftover(float x) {
  const double v = x;
  return static_cast<float>(v / (1.0 + std::exp(-v)));
}

}  // namespace

Swish::Swish() {
  single_io = true;
  can_run_in_place = true;
}

int Swish::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "Swish", swish_reference);
}

template <CpuLevel L>
int LayerForm<Swish, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  return walk_with_lanes(
      blob, opt, "Swish", L, UnpackedGroups::eights_then_fours,
      [&](float* p, long g8, long g4) { lanes.swish(p, g8, g4); }, swish_leftover);
}

VORN_DEFINE_LAYER_CLASSES(Swish, cpu_forms);

}  // namespace vorn
