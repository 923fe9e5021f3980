// The fused activation of the one-dimensional convolution's 8-lane outputs,
// over one output row: the 8-lane activate_lanes of
// core/FusedActivationMath.h. The AVX2 build computes HardSwish's
// x * alpha + beta with one fused multiply-add and Mish's last 2s - 1 fused;
// the AVX build rounds every step. Plain functions of the level files
// (Conv1dActivation.avx.cpp, .avx2.cpp).
#pragma once

namespace vorn {

namespace level_avx {
// `values`: `count` elements of 8 floats, activated in place; kinds other
// than 1..6 leave them unchanged.
void conv1d_activate8(float* values, int count, int kind, float a0, float a1);
}  // namespace level_avx

namespace level_avx2 {
void conv1d_activate8(float* values, int count, int kind, float a0, float a1);
}  // namespace level_avx2

}  // namespace vorn
