// The test entry of the fused activation forms, written once for every
// level: built as itself for SSE2, and again by FusedActivationLanes.avx.cpp
// and FusedActivationLanes.avx2.cpp with their flags.
#include "nn/layers/core/tests/FusedActivationLanes.h"

#include "nn/layers/core/FusedActivationMath.h"

namespace vorn {
namespace VORN_LEVEL {

bool fused_activation_lanes(int lanes, int kind, float a, float b, const float* in, float* out, long n) {
  if (lanes == 4) {
    for (long i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, activate_lanes(_mm_loadu_ps(in + i), kind, a, b));
    return true;
  }
#if defined(__AVX__)
  if (lanes == 8) {
    for (long i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, activate_lanes(_mm256_loadu_ps(in + i), kind, a, b));
    return true;
  }
#endif
  return false;
}

void fused_activation_scalars(bool by_quotient, int kind, float a, float b, const float* in, float* out, long n) {
  for (long i = 0; i < n; ++i)
    out[i] =
        by_quotient ? activate_scalar_form_by_quotient(in[i], kind, a, b) : activate_scalar_form(in[i], kind, a, b);
}

}  // namespace VORN_LEVEL
}  // namespace vorn
