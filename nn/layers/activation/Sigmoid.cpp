/*
 * Computes the logistic function, with one scalar formula serving both the plain class and the
 * values left over after the CPU forms' vector groups.
 */
#include "nn/layers/activation/Sigmoid.h"

#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"

namespace vorn {

namespace {

// Very negative x overflows exp to infinity and gives 0, not NaN; x = 0 gives 0.5.
float sigmoid_element(float x) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x)))); }

}  // namespace

Sigmoid::Sigmoid() {
  single_io = true;
  can_run_in_place = true;
}

int Sigmoid::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "Sigmoid", sigmoid_element);
}

template <CpuLevel L>
int LayerForm<Sigmoid, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  return walk_with_lanes(
      blob, opt, "Sigmoid", L, UnpackedGroups::eights_then_fours,
      [&](float* p, long g8, long g4) { lanes.sigmoid(p, g8, g4); }, sigmoid_element);
}

VORN_DEFINE_LAYER_CLASSES(Sigmoid, cpu_forms);

}  // namespace vorn
