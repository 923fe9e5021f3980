/*
 * Reads the ramp's slope and offset and derives the inputs where it reaches 0 and 1; a failed load
 * leaves the new values in the fields.
 */
#include "nn/layers/activation/HardRamp.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"

namespace vorn {

HardRamp::HardRamp(const char* kind) : alpha(0.2f), beta(0.5f), lower_limit(-2.5f), upper_limit(2.5f), kind_(kind) {
  single_io = true;
  can_run_in_place = true;
}

int HardRamp::load_param(const ParamDict& pd) {
  alpha = pd.get_float(0, 0.2f);
  beta = pd.get_float(1, 0.5f);
  // Written negated so that a NaN alpha fails too.
  if (!(alpha > 0.f)) {
    diagnostic("%s alpha %g must be above 0", kind_, static_cast<double>(alpha));
    return kFailed;
  }
  const float inv = 1.f / alpha;
  // The defaults give inv 5, then limits -2.5 and 2.5.
  lower_limit = -(inv * beta);
  upper_limit = lower_limit + inv;
  // A tiny positive alpha can overflow inv to infinity.
  if (!std::isfinite(lower_limit) || !std::isfinite(upper_limit)) {
    diagnostic("%s alpha %g and beta %g give limits that are not finite", kind_, static_cast<double>(alpha),
               static_cast<double>(beta));
    return kFailed;
  }
  return 0;
}

}  // namespace vorn
