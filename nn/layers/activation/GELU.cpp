/*
 * Scales each float by a smooth gate between 0 and 1, taken from tanhf or erfcf as tanh_form
 * selects before the walk starts.
 */
#include "nn/layers/activation/GELU.h"

#include <math.h>

#include <bit>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

// sqrt(2/pi), 0.044715 * sqrt(2/pi) and -1/sqrt(2), as float32.
constexpr float kGeluTanhScale = std::bit_cast<float>(0x3F4C4229u);
constexpr float kGeluCubeScale = std::bit_cast<float>(0x3D122279u);
constexpr float kGeluErfcScale = std::bit_cast<float>(0xBF3504F3u);

}  // namespace

GELU::GELU() : tanh_form(false) {
  single_io = true;
  can_run_in_place = true;
}

int GELU::load_param(const ParamDict& pd) {
  tanh_form = pd.get_int(0, 0) != 0;
  return 0;
}

int GELU::forward_in_place(Mat& blob, const RunOptions& opt) const {
  if (tanh_form) {
    return walk_elements(blob, opt, "GELU", [](float x) {
      const float cube = x * x * x;
      const float t = kGeluTanhScale * x + kGeluCubeScale * cube;
      // For x = -10, t is about -43.7, tanhf rounds to -1 and the result is -0.
      return 0.5f * x * (1.f + tanhf(t));
    });
  }
  // erfcf(-y) equals 1 + erf(y); taking it directly keeps the small results for very negative x,
  // where 1 + erf would cancel to 0.
  return walk_elements(blob, opt, "GELU", [](float x) { return 0.5f * x * erfcf(kGeluErfcScale * x); });
}

VORN_DEFINE_LAYER_CLASSES(GELU, generic);

}  // namespace vorn
