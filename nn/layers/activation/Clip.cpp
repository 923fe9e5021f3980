/*
 * Loads two bounds and applies them in two ways: the generic class compares one float at a time,
 * while a CPU form hands vector groups to its level's clip loop and the floats outside them to
 * ClipElement.
 */
#include "nn/layers/activation/Clip.h"

#include <limits>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

struct ClipElement {
  float lower;
  float upper;
  float operator()(float x) const {
    // Both tests are false for NaN; with lower 5 and upper 2, an x of 3 goes to 5, then 2.
    if (x < lower) x = lower;
    if (x > upper) x = upper;
    return x;
  }
};

}  // namespace

Clip::Clip() : min_value(std::numeric_limits<float>::lowest()), max_value(std::numeric_limits<float>::max()) {
  single_io = true;
  can_run_in_place = true;
}

int Clip::load_param(const ParamDict& pd) {
  // With these defaults +inf still changes, to the largest finite float.
  min_value = pd.get_float(0, std::numeric_limits<float>::lowest());
  max_value = pd.get_float(1, std::numeric_limits<float>::max());
  return 0;
}

int Clip::forward_in_place(Mat& blob, const RunOptions& opt) const {
  return walk_elements(blob, opt, "Clip", ClipElement{min_value, max_value});
}

template <CpuLevel L>
int LayerForm<Clip, L>::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const ActivationLanes& lanes = activation_lanes_for(L);
  const float lower = min_value, upper = max_value;
  return walk_with_lanes(
      blob, opt, "Clip", L, UnpackedGroups::none,
      [&](float* p, long g8, long g4) { lanes.clip(p, g8, g4, lower, upper); }, ClipElement{lower, upper});
}

VORN_DEFINE_LAYER_CLASSES(Clip, cpu_forms);

}  // namespace vorn
