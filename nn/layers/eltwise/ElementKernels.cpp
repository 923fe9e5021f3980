// The element-wise loops (ElementKernels.h), written once for every
// instruction-set level: this file builds the SSE2 table (widths 1 and 4);
// ElementKernels.avx.cpp compiles it again for widths 4 and 8 with -mavx,
// and ElementKernels.avx2.cpp for the two width-8 entries that differ with
// AVX2 and FMA. Everything lives in the including build's level namespace
// (VORN_LEVEL, core/VectorMath.h), the loops with internal linkage, so no
// copy serves a caller of another level.
#include "nn/layers/eltwise/ElementKernels.h"

#include <math.h>

#include <type_traits>

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

template <class V>
constexpr long kWidth = sizeof(V) / sizeof(float);

VORN_VECTOR_INLINE float load_lanes(const float* p, float) { return *p; }
VORN_VECTOR_INLINE void store_lanes(float* p, float v) { *p = v; }
VORN_VECTOR_INLINE __m128 load_lanes(const float* p, __m128) { return _mm_loadu_ps(p); }
VORN_VECTOR_INLINE void store_lanes(float* p, __m128 v) { _mm_storeu_ps(p, v); }
#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 load_lanes(const float* p, __m256) { return _mm256_loadu_ps(p); }
VORN_VECTOR_INLINE void store_lanes(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
#endif

template <class V>
VORN_VECTOR_INLINE V splat_lanes(float v) {
  if constexpr (std::is_same_v<V, float>)
    return v;
  else
    return lane_set(v, V{});
}

// The operations. Single floats follow the unpacked rules: maximum and
// minimum keep a on NaN and equal values, the power is the C library's.
// Vectors take the instructions' rules: maximum and minimum return b's lane
// on NaN and equal values, the power is packed_pow. Division is exact at
// every width.
template <class V>
constexpr bool kSingle = std::is_same_v<V, float>;

struct OpAdd {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return a + b;
    else
      return lane_add(a, b);
  }
};
struct OpSub {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return a - b;
    else
      return lane_sub(a, b);
  }
};
struct OpMul {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return a * b;
    else
      return lane_mul(a, b);
  }
};
struct OpDiv {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return a / b;
    else
      return lane_div(a, b);
  }
};
struct OpMax {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return b > a ? b : a;
    else
      return lane_max(a, b);
  }
};
struct OpMin {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return b < a ? b : a;
    else
      return lane_min(a, b);
  }
};
struct OpPow {
  template <class V>
  VORN_VECTOR_INLINE V operator()(V a, V b) const {
    if constexpr (kSingle<V>)
      return ::powf(a, b);
    else
      return packed_pow(a, b);
  }
};

template <class V, class Op>
void walk_channel(Broadcast kind, float* o, const float* x, const float* y, long rows, long row_length) {
  constexpr long p = kWidth<V>;
  const Op op;
  const V tag{};
  const long n = rows * row_length;
  // Always inline, so that no build leaves a copy of it outside the loop.
  auto put = [&](long i, V u, V v) __attribute__((always_inline)) { store_lanes(o + i * p, op(u, v)); };
  switch (kind) {
    case Broadcast::kNone:
      for (long i = 0; i < n; ++i) put(i, load_lanes(x + i * p, tag), load_lanes(y + i * p, tag));
      break;
    case Broadcast::kValueRight: {
      const V s = load_lanes(y, tag);
      for (long i = 0; i < n; ++i) put(i, load_lanes(x + i * p, tag), s);
      break;
    }
    case Broadcast::kValueLeft: {
      const V s = load_lanes(x, tag);
      for (long i = 0; i < n; ++i) put(i, s, load_lanes(y + i * p, tag));
      break;
    }
    case Broadcast::kRowsRight:
      for (long r = 0; r < rows; ++r) {
        const V s = load_lanes(y + r * p, tag);
        for (long i = r * row_length; i < (r + 1) * row_length; ++i) put(i, load_lanes(x + i * p, tag), s);
      }
      break;
    case Broadcast::kRowsLeft:
      for (long r = 0; r < rows; ++r) {
        const V s = load_lanes(x + r * p, tag);
        for (long i = r * row_length; i < (r + 1) * row_length; ++i) put(i, s, load_lanes(y + i * p, tag));
      }
      break;
    case Broadcast::kColumnsRight:
      for (long r = 0; r < rows; ++r)
        for (long k = 0; k < row_length; ++k) {
          const long i = r * row_length + k;
          put(i, load_lanes(x + i * p, tag), load_lanes(y + k * p, tag));
        }
      break;
    case Broadcast::kColumnsLeft:
      for (long r = 0; r < rows; ++r)
        for (long k = 0; k < row_length; ++k) {
          const long i = r * row_length + k;
          put(i, load_lanes(x + k * p, tag), load_lanes(y + i * p, tag));
        }
      break;
    case Broadcast::kSplatRight:
      for (long i = 0; i < n; ++i) put(i, load_lanes(x + i * p, tag), splat_lanes<V>(y[i]));
      break;
    case Broadcast::kSplatLeft:
      for (long i = 0; i < n; ++i) put(i, splat_lanes<V>(x[i]), load_lanes(y + i * p, tag));
      break;
  }
}

// Each product and the sum rounded on their own.
template <class V>
void weighted_first(float* o, const float* x0, const float* x1, long elements, float k0, float k1) {
  constexpr long p = kWidth<V>;
  const V w0 = splat_lanes<V>(k0), w1 = splat_lanes<V>(k1);
  const OpAdd add;
  const OpMul mul;
  for (long i = 0; i < elements; ++i)
    store_lanes(o + i * p, add(mul(load_lanes(x0 + i * p, w0), w0), mul(load_lanes(x1 + i * p, w1), w1)));
}

template <class V>
void weighted_update(float* o, const float* x, long elements, float k) {
  constexpr long p = kWidth<V>;
  const V w = splat_lanes<V>(k);
  const OpAdd add;
  const OpMul mul;
  for (long i = 0; i < elements; ++i)
    store_lanes(o + i * p, add(load_lanes(o + i * p, w), mul(load_lanes(x + i * p, w), w)));
}

template <class V>
constexpr ElementKernels kernels_of() {
  return ElementKernels{{walk_channel<V, OpAdd>, walk_channel<V, OpSub>, walk_channel<V, OpMul>, walk_channel<V, OpDiv>,
                         walk_channel<V, OpMax>, walk_channel<V, OpMin>, walk_channel<V, OpPow>},
                        weighted_first<V>,
                        weighted_update<V>};
}

#if defined(__AVX2__)
// The one place a multiply and an add fuse: x1 * k1 + (x0 * k0), and
// x * k + out, each rounded once.
void weighted_first8_fused(float* o, const float* x0, const float* x1, long elements, float k0, float k1) {
  const __m256 w0 = _mm256_set1_ps(k0), w1 = _mm256_set1_ps(k1);
  for (long i = 0; i < elements; ++i)
    _mm256_storeu_ps(o + i * 8,
                     _mm256_fmadd_ps(_mm256_loadu_ps(x1 + i * 8), w1, _mm256_mul_ps(_mm256_loadu_ps(x0 + i * 8), w0)));
}

void weighted_update8_fused(float* o, const float* x, long elements, float k) {
  const __m256 w = _mm256_set1_ps(k);
  for (long i = 0; i < elements; ++i)
    _mm256_storeu_ps(o + i * 8, _mm256_fmadd_ps(_mm256_loadu_ps(x + i * 8), w, _mm256_loadu_ps(o + i * 8)));
}
#endif

}  // namespace

const ElementKernels* element_kernels(int width) {
#if defined(__AVX2__)
  static constexpr ElementKernels kWide = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, walk_channel<__m256, OpPow>},
      weighted_first8_fused,
      weighted_update8_fused};
  return width == 8 ? &kWide : nullptr;
#elif defined(__AVX__)
  static constexpr ElementKernels kFour = kernels_of<__m128>();
  static constexpr ElementKernels kEight = kernels_of<__m256>();
  return width == 4 ? &kFour : width == 8 ? &kEight : nullptr;
#else
  static constexpr ElementKernels kSingleFloats = kernels_of<float>();
  static constexpr ElementKernels kFour = kernels_of<__m128>();
  return width == 1 ? &kSingleFloats : width == 4 ? &kFour : nullptr;
#endif
}

}  // namespace VORN_LEVEL
}  // namespace vorn
