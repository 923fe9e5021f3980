// The 8-lane exponential pass of Softmax along channels in the AVX and
// AVX2 builds: x = exp_simd(x - maxima) for `groups` groups of 8 places, each
// added to its place's sum. The 8-lane exp_simd gives the 4-lane one's bits,
// so the width changes no result. Plain declarations only: the definitions
// live in the level files.
#pragma once

namespace vorn {

namespace level_avx {
void softmax_exp8(float* x, const float* maxima, float* sums, long groups);
}  // namespace level_avx

namespace level_avx2 {
void softmax_exp8(float* x, const float* maxima, float* sums, long groups);
}  // namespace level_avx2

}  // namespace vorn
