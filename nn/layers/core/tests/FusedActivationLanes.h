// The fused activation forms (core/FusedActivationMath.h) as each level's
// build compiles them, for their test: fused_activation_lanes runs
// activate_lanes over n values (a multiple of `lanes`) in groups of 4 or 8
// lanes, false when the build has no such width (SSE2 has no 8 lanes);
// fused_activation_scalars runs the scalar form, HardSwish's lower bound by
// product or by quotient. The files compile alone with their level's flags
// (core/CMakeLists.txt).
#pragma once

namespace vorn {

namespace level_sse2 {
bool fused_activation_lanes(int lanes, int kind, float a, float b, const float* in, float* out, long n);
void fused_activation_scalars(bool by_quotient, int kind, float a, float b, const float* in, float* out, long n);
}  // namespace level_sse2

namespace level_avx {
bool fused_activation_lanes(int lanes, int kind, float a, float b, const float* in, float* out, long n);
void fused_activation_scalars(bool by_quotient, int kind, float a, float b, const float* in, float* out, long n);
}  // namespace level_avx

namespace level_avx2 {
bool fused_activation_lanes(int lanes, int kind, float a, float b, const float* in, float* out, long n);
void fused_activation_scalars(bool by_quotient, int kind, float a, float b, const float* in, float* out, long n);
}  // namespace level_avx2

}  // namespace vorn
