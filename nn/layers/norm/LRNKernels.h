// The 8-lane loop of LRN's AVX and AVX2 forms: for `groups` groups of 8
// values, x = exp_simd(log_simd(alpha_prime * s + offset) * -beta) * x, each
// step rounded on its own. Plain declarations only: the definitions live in
// the level files.
#pragma once

namespace vorn {

namespace level_avx {
void lrn_scale8(float* x, const float* sums, long groups, float alpha_prime, float offset, float negative_beta);
}  // namespace level_avx

namespace level_avx2 {
void lrn_scale8(float* x, const float* sums, long groups, float alpha_prime, float offset, float negative_beta);
}  // namespace level_avx2

}  // namespace vorn
