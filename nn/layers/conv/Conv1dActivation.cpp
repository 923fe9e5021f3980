// The 8-lane activation of Conv1dActivation.h, written once and compiled by
// the AVX and AVX2 level files; the plain SSE2 build of this file holds
// nothing (that form has no 8-lane output).
#include "nn/layers/conv/Conv1dActivation.h"

#if defined(__AVX__)

#include "nn/layers/core/FusedActivationMath.h"

namespace vorn {
namespace VORN_LEVEL {

void conv1d_activate8(float* values, int count, int kind, float a0, float a1) {
  if (kind < 1 || kind > 6) return;
  for (int e = 0; e < count; ++e, values += 8)
    _mm256_storeu_ps(values, activate_lanes(_mm256_loadu_ps(values), kind, a0, a1));
}

}  // namespace VORN_LEVEL
}  // namespace vorn

#endif  // __AVX__
