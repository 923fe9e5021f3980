// The 8-lane loops of the per-channel affine pass, over `groups` groups of
// 8 consecutive floats where lane l of every group uses m[l] and a[l]. Plain
// declarations only: the definitions live in the AVX and AVX2 level files.
#pragma once

namespace vorn {

// Which steps a pass applies to each value x: x * m, then + a.
constexpr int kAffineMultiply = 1;
constexpr int kAffineAdd = 2;
constexpr int kAffineMultiplyAdd = kAffineMultiply | kAffineAdd;

namespace level_avx {

// The steps of `ops`, each rounded on its own.
void affine8(float* x, long groups, const float* m, const float* a, int ops);

}  // namespace level_avx

namespace level_avx2 {

// x = m * x + a as one fused multiply-add, rounded once. The only fused
// arithmetic of these layers: BatchNorm's and Scale's (with a bias) 8-lane
// loops on the AVX2 level.
void multiply_add8_fused(float* x, long groups, const float* m, const float* a);

}  // namespace level_avx2
}  // namespace vorn
