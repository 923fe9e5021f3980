// The fused activation that convolution-like and fully connected layers
// apply to each value they have just summed (bias included), in the two
// forms their kernels use:
//   activate_scalar_form  one float; Sigmoid and Mish in double precision
//                         with the C library, rounded to float once;
//   activate_lanes        4 or 8 float lanes; Sigmoid and Mish from the
//                         vector exponential and logarithm (VectorMath.h).
// Kinds: 1 ReLU, 2 leaky ReLU (slope a), 3 clip (lower a first, then upper
// b), 4 Sigmoid, 5 Mish, 6 HardSwish (a, b); any other kind leaves the
// value unchanged.
//
// HardSwish's scalar lower bound has two written forms whose roundings
// differ near the bound, and each kernel family fixes the one it uses: the
// product (-1 / a) * b, or the quotient -b / a. Both stay named here.
//
// The 8-lane AVX2 form fuses exactly two steps: HardSwish's x * a + b and
// Mish's last 2s - 1 (the latter changes no bit: 2s is exact). The 4-lane
// forms and the AVX build round every step.
//
// A level header like VectorMath.h: every level's build includes it and gets
// its own copies with internal linkage in that level's namespace
// (VORN_LEVEL), so level files may use it; it includes no other project
// header and calls the C library through builtins (no inline library copy
// is emitted with a level's flags).
#pragma once

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// HardSwish's lower bound, the reciprocal's product: (-1 / a) * b.
VORN_VECTOR_INLINE float hard_swish_lower_by_product(float a, float b) { return (-1.f / a) * b; }

// HardSwish's lower bound, a true division: -b / a.
VORN_VECTOR_INLINE float hard_swish_lower_by_quotient(float a, float b) { return -b / a; }

// One value. `lower` is HardSwish's lower bound in the kernel's form (read
// only for kind 6).
VORN_VECTOR_INLINE float activate_scalar_with_lower(float x, int kind, float a, float b, float lower) {
  switch (kind) {
    case 1: return static_cast<float>(__builtin_fmax(static_cast<double>(x), 0.0));  // NaN gives 0
    case 2: return x > 0.f ? x : x * a;
    case 3: {
      const float raised = x > a ? x : a;  // NaN gives the lower bound
      return raised < b ? raised : b;
    }
    case 4: return static_cast<float>(1.0 / (1.0 + __builtin_exp(-static_cast<double>(x))));
    case 5: {
      const double v = x;
      return static_cast<float>(v * __builtin_tanh(__builtin_log(__builtin_exp(v) + 1.0)));
    }
    case 6: {
      const float upper = 1.f / a + lower;
      if (x < lower) return 0.f;
      if (x > upper) return x;
      return x * (x * a + b);
    }
    default: return x;
  }
}

// The scalar form with HardSwish's lower bound (-1 / a) * b.
VORN_VECTOR_INLINE float activate_scalar_form(float x, int kind, float a, float b) {
  return activate_scalar_with_lower(x, kind, a, b, kind == 6 ? hard_swish_lower_by_product(a, b) : 0.f);
}

// The scalar form with HardSwish's lower bound -b / a.
VORN_VECTOR_INLINE float activate_scalar_form_by_quotient(float x, int kind, float a, float b) {
  return activate_scalar_with_lower(x, kind, a, b, kind == 6 ? hard_swish_lower_by_quotient(a, b) : 0.f);
}

// x * a + b of HardSwish's lanes: one rounding in the 8-lane AVX2 form.
VORN_VECTOR_INLINE __m128 hard_swish_ramp(__m128 x, __m128 a, __m128 b) { return _mm_add_ps(_mm_mul_ps(x, a), b); }

#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 hard_swish_ramp(__m256 x, __m256 a, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(x, a, b);
#else
  return _mm256_add_ps(_mm256_mul_ps(x, a), b);
#endif
}
#endif

// Every lane of x. min and max return their second operand for a NaN lane,
// so ReLU gives 0 and clip its lower bound there.
template <class V>
VORN_VECTOR_INLINE V activate_lanes(V x, int kind, float a, float b) {
  const V zero = lane_set(0.f, x);
  switch (kind) {
    case 1: return lane_max(x, zero);
    case 2: return lane_add(lane_max(x, zero), lane_mul(lane_set(a, x), lane_min(x, zero)));
    case 3: return lane_min(lane_max(x, lane_set(a, x)), lane_set(b, x));
    case 4: return sigmoid_simd(x);
    case 5: return mish_simd(x);
    case 6: {
      const V ramp = hard_swish_ramp(x, lane_set(a, x), lane_set(b, x));
      return lane_mul(x, lane_min(lane_max(ramp, zero), lane_bits(kOneBits, x)));
    }
    default: return x;
  }
}

}  // namespace
}  // namespace VORN_LEVEL
}  // namespace vorn
