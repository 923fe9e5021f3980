// The vector loops of the activation layers' CPU forms, one table per
// instruction-set level. Each loop runs `groups8` groups of 8 floats, then
// `groups4` groups of 4, from `p` on, in place; which floats a form hands to
// them, and which it leaves to its element formula, is the form's business
// (LanePlan.h). The SSE2 table has no 8-lane groups: its groups8 must be 0.
//
// Plain declarations only: the loops are compiled once per level
// (ActivationLanes.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their flags)
// and reached through these tables.
#pragma once

namespace vorn {

struct ActivationLanes {
  // slope 0: max(0, x); else slope*min(0, x) + max(0, x).
  void (*relu)(float* p, long groups8, long groups4, float slope);
  // min(max(x, lower), upper).
  void (*clip)(float* p, long groups8, long groups4, float lower, float upper);
  void (*sigmoid)(float* p, long groups8, long groups4);
  void (*tanh)(float* p, long groups8, long groups4);
  void (*mish)(float* p, long groups8, long groups4);
  // sigmoid(x) * x.
  void (*swish)(float* p, long groups8, long groups4);
  // min(max(alpha*x + beta, 0), 1), and that times x; alpha*x + beta is
  // fused in the AVX2 table's 8-lane groups only.
  void (*hard_sigmoid)(float* p, long groups8, long groups4, float alpha, float beta);
  void (*hard_swish)(float* p, long groups8, long groups4, float alpha, float beta);
};

// Functions rather than shared tables: a level file defines no data others
// could bind to.
namespace level_sse2 {
const ActivationLanes& activation_lanes();
}  // namespace level_sse2

namespace level_avx {
const ActivationLanes& activation_lanes();
}  // namespace level_avx

namespace level_avx2 {
const ActivationLanes& activation_lanes();
}  // namespace level_avx2

}  // namespace vorn
