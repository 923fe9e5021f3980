/*
 * Computes the hyperbolic tangent, with one scalar formula serving both the plain class and the
 * values the CPU forms' vector groups leave over.
 */
#include "nn/layers/activation/TanH.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

// The final cast rounds to exactly 1 or -1 once the magnitude of x passes about 9.
float tanh_element(float x) { return static_cast<float>(std::tanh(static_cast<double>(x))); }

}  // namespace

TanH::TanH() {
  single_io = true;
  can_run_in_place = true;
}

int TanH::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "TanH", tanh_element);
}

template <CpuLevel L>
int LayerForm<TanH, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  return walk_with_lanes(
      blob, opt, "TanH", L, UnpackedGroups::eights_then_fours,
      [&](float* p, long g8, long g4) { lanes.tanh(p, g8, g4); }, tanh_element);
}

VORN_DEFINE_LAYER_CLASSES(TanH, cpu_forms);

}  // namespace vorn
