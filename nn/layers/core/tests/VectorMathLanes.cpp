// The test entry of the vector math, written once for every level: built as
// itself for SSE2, and again by VectorMathLanes.avx.cpp and
// VectorMathLanes.avx2.cpp with their flags.
#include "nn/layers/core/tests/VectorMathLanes.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

namespace {

template <class V>
VORN_VECTOR_INLINE V vector_math_apply(VectorRoutine routine, V x) {
  switch (routine) {
    case VectorRoutine::exp: return exp_simd(x);
    case VectorRoutine::log: return log_simd(x);
    case VectorRoutine::sigmoid: return sigmoid_simd(x);
    case VectorRoutine::tanh: return tanh_simd(x);
    case VectorRoutine::mish: return mish_simd(x);
  }
  return x;
}

}  // namespace

bool vector_math_lanes(VectorRoutine routine, int lanes, const float* in, float* out, long n) {
  if (lanes == 4) {
    for (long i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, vector_math_apply(routine, _mm_loadu_ps(in + i)));
    return true;
  }
#if defined(__AVX__)
  if (lanes == 8) {
    for (long i = 0; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, vector_math_apply(routine, _mm256_loadu_ps(in + i)));
    return true;
  }
#endif
  return false;
}

bool vector_pow_lanes(int lanes, const float* x, const float* y, float* out, long n) {
  if (lanes == 4) {
    for (long i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, packed_pow(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i)));
    return true;
  }
#if defined(__AVX__)
  if (lanes == 8) {
    for (long i = 0; i + 8 <= n; i += 8)
      _mm256_storeu_ps(out + i, packed_pow(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    return true;
  }
#endif
  return false;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
