// The vector math (core/VectorMath.h) as each level's build compiles it, for
// its test: vector_math_lanes runs one routine over n values (a multiple of
// `lanes`) in groups of 4 or 8 lanes. False when the build has no such
// width (SSE2 has no 8 lanes). vector_pow_lanes does the same for the
// two-operand power. The files compile alone with their level's
// flags (core/CMakeLists.txt).
#pragma once

namespace vorn {

enum class VectorRoutine { exp, log, sigmoid, tanh, mish };

namespace level_sse2 {
bool vector_math_lanes(VectorRoutine routine, int lanes, const float* in, float* out, long n);
bool vector_pow_lanes(int lanes, const float* x, const float* y, float* out, long n);
}  // namespace level_sse2

namespace level_avx {
bool vector_math_lanes(VectorRoutine routine, int lanes, const float* in, float* out, long n);
bool vector_pow_lanes(int lanes, const float* x, const float* y, float* out, long n);
}  // namespace level_avx

namespace level_avx2 {
bool vector_math_lanes(VectorRoutine routine, int lanes, const float* in, float* out, long n);
bool vector_pow_lanes(int lanes, const float* x, const float* y, float* out, long n);
}  // namespace level_avx2

}  // namespace vorn
