// The activation layers' vector loops (ActivationLanes.h), written once for
// every instruction-set level: this file builds them for SSE2 (4-lane groups
// only), and ActivationLanes.avx.cpp and ActivationLanes.avx2.cpp compile it
// again with their flags. Everything it defines lives in the including
// build's level namespace (VORN_LEVEL, core/VectorMath.h), the loops with
// internal linkage, so no copy serves a caller of another level.
#include "nn/layers/activation/ActivationLanes.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// alpha*x + beta: rounded after the product and after the sum, except in
// the AVX2 forms' 8-lane groups, which fuse the two (one rounding).
VORN_VECTOR_INLINE __m128 ramp(__m128 a, __m128 x, __m128 b) { return _mm_add_ps(_mm_mul_ps(a, x), b); }

#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 ramp(__m256 a, __m256 x, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(a, x, b);
#else
  return _mm256_add_ps(_mm256_mul_ps(a, x), b);
#endif
}
#endif

// op on `groups8` groups of 8 floats, then on `groups4` groups of 4. The
// ops are lambdas made always inline, so that no build (not even an
// unoptimised one) leaves a template copy of them outside the loops.
#define VORN_LANE_OP __attribute__((always_inline))
template <class Op>
VORN_VECTOR_INLINE void each_group(float* p, [[maybe_unused]] long groups8, long groups4, Op op) {
#if defined(__AVX__)
  for (long i = 0; i < groups8; ++i, p += 8) _mm256_storeu_ps(p, op(_mm256_loadu_ps(p)));
#endif
  for (long i = 0; i < groups4; ++i, p += 4) _mm_storeu_ps(p, op(_mm_loadu_ps(p)));
}

// max(0, x) keeps a NaN x and a -0 (the instruction returns its second
// operand for those), as the element formula does.
void relu_lanes(float* p, long groups8, long groups4, float slope) {
  if (slope == 0.f) {
    each_group(p, groups8, groups4, [](auto x) VORN_LANE_OP { return lane_max(lane_set(0.f, x), x); });
    return;
  }
  each_group(p, groups8, groups4, [slope](auto x) VORN_LANE_OP {
    const auto zero = lane_set(0.f, x);
    return lane_add(lane_mul(lane_set(slope, x), lane_min(zero, x)), lane_max(zero, x));
  });
}

// A NaN x becomes `lower` (then `upper` where lower > upper).
void clip_lanes(float* p, long groups8, long groups4, float lower, float upper) {
  each_group(p, groups8, groups4, [lower, upper](auto x) VORN_LANE_OP {
    return lane_min(lane_max(x, lane_set(lower, x)), lane_set(upper, x));
  });
}

void sigmoid_lanes(float* p, long groups8, long groups4) {
  each_group(p, groups8, groups4, [](auto x) VORN_LANE_OP { return sigmoid_simd(x); });
}

void tanh_lanes(float* p, long groups8, long groups4) {
  each_group(p, groups8, groups4, [](auto x) VORN_LANE_OP { return tanh_simd(x); });
}

void mish_lanes(float* p, long groups8, long groups4) {
  each_group(p, groups8, groups4, [](auto x) VORN_LANE_OP { return mish_simd(x); });
}

void swish_lanes(float* p, long groups8, long groups4) {
  each_group(p, groups8, groups4, [](auto x) VORN_LANE_OP { return lane_mul(sigmoid_simd(x), x); });
}

template <class V>
VORN_VECTOR_INLINE V clamped_ramp(V x, float alpha, float beta) {
  return lane_min(lane_max(ramp(lane_set(alpha, x), x, lane_set(beta, x)), lane_set(0.f, x)), lane_set(1.f, x));
}

void hard_sigmoid_lanes(float* p, long groups8, long groups4, float alpha, float beta) {
  each_group(p, groups8, groups4, [alpha, beta](auto x) VORN_LANE_OP { return clamped_ramp(x, alpha, beta); });
}

// Below the ramp 0*x: -0 for a negative x.
void hard_swish_lanes(float* p, long groups8, long groups4, float alpha, float beta) {
  each_group(p, groups8, groups4,
             [alpha, beta](auto x) VORN_LANE_OP { return lane_mul(clamped_ramp(x, alpha, beta), x); });
}

#undef VORN_LANE_OP

const ActivationLanes kActivationLanes = {
    .relu = relu_lanes,
    .clip = clip_lanes,
    .sigmoid = sigmoid_lanes,
    .tanh = tanh_lanes,
    .mish = mish_lanes,
    .swish = swish_lanes,
    .hard_sigmoid = hard_sigmoid_lanes,
    .hard_swish = hard_swish_lanes,
};

}  // namespace

const ActivationLanes& activation_lanes() { return kActivationLanes; }

}  // namespace VORN_LEVEL
}  // namespace vorn
