/*
 * Applies an exponential curve to negative values and a plain gain to the rest, both gains coming
 * from load_param or the constants below.
 */
#include "nn/layers/activation/SELU.h"

#include <bit>
#include <cmath>

#include "nn/layers/activation/ElementwiseRun.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParamDict.h"

namespace vorn {

namespace {

// The float32 values nearest to 1.6732632423543772 and 1.0507009873554805.
constexpr float kSeluNegativeGain = std::bit_cast<float>(0x3FD62D7Du);
constexpr float kSeluOutputGain = std::bit_cast<float>(0x3F867D5Fu);

}  // namespace

SELU::SELU() : negative_gain(kSeluNegativeGain), output_gain(kSeluOutputGain) {
  single_io = true;
  can_run_in_place = true;
}

int SELU::load_param(const ParamDict& pd) {
  negative_gain = pd.get_float(0, kSeluNegativeGain);
  output_gain = pd.get_float(1, kSeluOutputGain);
  return 0;
}

int SELU::forward_in_place(Mat& blob, const RunOptions& opt) const {
  const float out_gain = output_gain;
  // The product is rounded to float before it widens to double; computing it in double would
  // change result bits.
  const double gain = out_gain * negative_gain;
  return walk_elements(blob, opt, "SELU", [=](float x) {
    // -infinity gives -gain, about -1.7581 with the defaults; NaN fails the test and stays NaN
    // through the product below.
    if (x < 0.f) return static_cast<float>((std::exp(static_cast<double>(x)) - 1.0) * gain);
    return x * out_gain;
  });
}

VORN_DEFINE_LAYER_CLASSES(SELU, generic);

}  // namespace vorn
