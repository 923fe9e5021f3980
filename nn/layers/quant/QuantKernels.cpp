// The quantization layers' vector loops (QuantKernels.h), written once for
// every instruction-set level: this file builds them for SSE2 (4 lanes), and
// QuantKernels.avx.cpp and QuantKernels.avx2.cpp compile it again with their
// flags, adding the 8-lane loops. Everything it defines lives in the
// including build's level namespace (VORN_LEVEL, core/VectorMath.h), the
// loops with internal linkage, so no copy serves a caller of another level.
//
// Every loop is one template, `run_groups`, over the lane type (4 or 8
// floats), the layout (contiguous, two halves, spread over rows), the source
// of each weight (QuantKernels.h) and the layer's step (quantize, dequantize,
// requantize). The loops that may fuse a multiply and an add are the AVX2
// build's 8-lane Requantize and Dequantize loops (`requantize8_loop`,
// `dequantize8_loop`), the only ones the VEX scan lets hold the instruction.
#include "nn/layers/quant/QuantKernels.h"

#include <string.h>

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// --- Lane access, by width -------------------------------------------------------

VORN_VECTOR_INLINE __m128 load_floats(const float* p, __m128) { return _mm_loadu_ps(p); }
VORN_VECTOR_INLINE __m128 load_ints(const int* p, __m128) {
  return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
VORN_VECTOR_INLINE void store_floats(float* p, __m128 v) { _mm_storeu_ps(p, v); }

// The vector conversion's integer lanes: t = v + (0.5 with v's sign), in
// float; the bounds -127 and 127 applied to t before its truncation, which
// gives what truncating and then saturating gives, also where the processor's
// truncation of a value beyond int32 (or of NaN) would answer INT32_MIN: a
// NaN t meets the lower bound first and gives -127.
VORN_VECTOR_INLINE __m128i int8_lanes(__m128 v) {
  const __m128 half = lane_or(lane_and(v, lane_bits(static_cast<int>(0x80000000u), v)), lane_bits(kHalfBits, v));
  __m128 t = lane_add(v, half);
  t = lane_min(lane_max(t, lane_set(-127.f, v)), lane_set(127.f, v));
  return _mm_cvttps_epi32(t);
}

// 4 lanes to 4 bytes, lane 0 first.
VORN_VECTOR_INLINE void store_int8(signed char* p, __m128 v) {
  const __m128i words = _mm_packs_epi32(int8_lanes(v), int8_lanes(v));
  const int bytes = _mm_cvtsi128_si32(_mm_packs_epi16(words, words));
  memcpy(p, &bytes, 4);
}

// Two 4-lane halves to 8 bytes, narrowed together.
VORN_VECTOR_INLINE void store_int8_halves(signed char* p, __m128 low, __m128 high) {
  const __m128i words = _mm_packs_epi32(int8_lanes(low), int8_lanes(high));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi16(words, words));
}

VORN_VECTOR_INLINE __m128 multiply_add(__m128 a, __m128 b, __m128 c) { return lane_add(lane_mul(a, b), c); }

#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 load_floats(const float* p, __m256) { return _mm256_loadu_ps(p); }
VORN_VECTOR_INLINE __m256 load_ints(const int* p, __m256) {
  return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
VORN_VECTOR_INLINE void store_floats(float* p, __m256 v) { _mm256_storeu_ps(p, v); }

// 8 lanes to 8 bytes: the conversion on 8 lanes, the narrowing on the two
// 128-bit halves (an AVX processor has no 256-bit integer packing).
VORN_VECTOR_INLINE void store_int8(signed char* p, __m256 v) {
  const __m256 half = lane_or(lane_and(v, lane_bits(static_cast<int>(0x80000000u), v)), lane_bits(kHalfBits, v));
  __m256 t = lane_add(v, half);
  t = lane_min(lane_max(t, lane_set(-127.f, v)), lane_set(127.f, v));
  const __m256i whole = _mm256_cvttps_epi32(t);
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extractf128_si256(whole, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi16(words, words));
}

// a*b + c: one rounding in the AVX2 build's 8-lane loops, two elsewhere.
VORN_VECTOR_INLINE __m256 multiply_add(__m256 a, __m256 b, __m256 c) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(a, b, c);
#else
  return lane_add(lane_mul(a, b), c);
#endif
}
#endif

// --- The layers' steps -------------------------------------------------------------

// Requantize's fused activation on one vector; codes outside 1..6 change
// nothing.
template <class V>
VORN_VECTOR_INLINE V activate(V v, const QuantRun& r) {
  const V zero = lane_set(0.f, v);
  switch (r.activation) {
    case 1: return lane_max(v, zero);
    case 2: return lane_add(lane_mul(lane_min(v, zero), lane_set(r.arg0, v)), lane_max(v, zero));
    case 3: return lane_min(lane_max(v, lane_set(r.arg0, v)), lane_set(r.arg1, v));
    case 4: return sigmoid_simd(v);
    case 5: return mish_simd(v);
    case 6: {
      const V ramp = multiply_add(lane_set(r.arg0, v), v, lane_set(r.arg1, v));
      return lane_mul(v, lane_min(lane_max(ramp, zero), lane_bits(kOneBits, v)));
    }
    default: return v;
  }
}

// float(x) * input scale (+ bias), activation, * output scale; to int8.
struct RequantizeStep {
  using In = int;
  template <class V, bool HasBias>
  static VORN_VECTOR_INLINE V value(V x, V scale_in, V scale_out, V bias, const QuantRun& r) {
    V v = HasBias ? multiply_add(x, scale_in, bias) : lane_mul(x, scale_in);
    return lane_mul(activate(v, r), scale_out);
  }
  static constexpr bool kBytes = true;
};

// x * scale; to int8.
struct QuantizeStep {
  using In = float;
  template <class V, bool HasBias>
  static VORN_VECTOR_INLINE V value(V x, V scale, V, V, const QuantRun&) {
    return lane_mul(x, scale);
  }
  static constexpr bool kBytes = true;
};

// float(x) * scale (+ bias); float out.
struct DequantizeStep {
  using In = int;
  template <class V, bool HasBias>
  static VORN_VECTOR_INLINE V value(V x, V scale, V, V bias, const QuantRun&) {
    return HasBias ? multiply_add(x, scale, bias) : lane_mul(x, scale);
  }
  static constexpr bool kBytes = false;
};

VORN_VECTOR_INLINE __m128 load_in(const float* p, __m128 like) { return load_floats(p, like); }
VORN_VECTOR_INLINE __m128 load_in(const int* p, __m128 like) { return load_ints(p, like); }
#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 load_in(const float* p, __m256 like) { return load_floats(p, like); }
VORN_VECTOR_INLINE __m256 load_in(const int* p, __m256 like) { return load_ints(p, like); }
#endif

// The lanes of weight `mode` for group g: the fixed vector, or the group's
// own lanes.
template <int Mode, class V>
VORN_VECTOR_INLINE V weight_of(V fixed, const float* advancing, long g) {
  if constexpr (Mode == kWeightAdvancing) return load_floats(advancing + g * static_cast<long>(sizeof(V) / 4), fixed);
  return fixed;
}

// --- The loops ---------------------------------------------------------------------

constexpr int kContiguous = 0;  // group g: lanes from in + g*in_step, to out + g*lanes
constexpr int kHalves = 1;      // 4 lanes from in, 4 from in_high: 8 bytes to out + 8g
constexpr int kSpread = 2;      // 4 lanes from in + 4g: lane l to out + l*stride + g

template <class Step, class V, int Layout, int ScaleIn, int ScaleOut, int Bias>
VORN_VECTOR_INLINE void run_groups(const QuantRun& r) {
  constexpr long lanes = sizeof(V) / 4;
  constexpr bool has_bias = Bias != kWeightAbsent;
  using In = typename Step::In;
  const In* in = static_cast<const In*>(r.in);
  const V like = lane_set(0.f, V());
  const V fixed_in = load_floats(r.fixed_scale_in, like);
  const V fixed_out = load_floats(r.fixed_scale_out, like);
  const V fixed_bias = load_floats(r.fixed_bias, like);
  if constexpr (Layout == kHalves) {
    const In* high = static_cast<const In*>(r.in_high);
    const V fixed_in_high = load_floats(r.fixed_scale_in + 4, like);
    const V fixed_out_high = load_floats(r.fixed_scale_out + 4, like);
    const V fixed_bias_high = load_floats(r.fixed_bias + 4, like);
    signed char* out = static_cast<signed char*>(r.out);
    for (long g = 0; g < r.groups; ++g) {
      const V low =
          Step::template value<V, has_bias>(load_in(in + g * r.in_step, like), fixed_in, fixed_out, fixed_bias, r);
      const V upper = Step::template value<V, has_bias>(load_in(high + g * r.in_step, like), fixed_in_high,
                                                        fixed_out_high, fixed_bias_high, r);
      store_int8_halves(out + g * 8, low, upper);
    }
  } else if constexpr (Layout == kSpread) {
    signed char* out = static_cast<signed char*>(r.out);
    for (long g = 0; g < r.groups; ++g) {
      const V v =
          Step::template value<V, has_bias>(load_in(in + g * r.in_step, like), fixed_in, fixed_out, fixed_bias, r);
      signed char bytes[4];
      store_int8(bytes, v);
      for (int l = 0; l < 4; ++l) out[l * r.out_lane_stride + g] = bytes[l];
    }
  } else {
    for (long g = 0; g < r.groups; ++g) {
      const V v = Step::template value<V, has_bias>(
          load_in(in + g * r.in_step, like), weight_of<ScaleIn>(fixed_in, r.scale_in, g),
          weight_of<ScaleOut>(fixed_out, r.scale_out, g), weight_of<Bias>(fixed_bias, r.bias, g), r);
      if constexpr (Step::kBytes)
        store_int8(static_cast<signed char*>(r.out) + g * lanes, v);
      else
        store_floats(static_cast<float*>(r.out) + g * lanes, v);
    }
  }
}

// The named loops. Each is its own function, so that the VEX scan sees the
// fused ones by name.
template <int ScaleIn, int ScaleOut, int Bias>
void requantize4_loop(const QuantRun& r) {
  run_groups<RequantizeStep, __m128, kContiguous, ScaleIn, ScaleOut, Bias>(r);
}
template <int Bias>
void requantize_halves_loop(const QuantRun& r) {
  run_groups<RequantizeStep, __m128, kHalves, kWeightFixed, kWeightFixed, Bias>(r);
}
template <int Bias>
void requantize_spread_loop(const QuantRun& r) {
  run_groups<RequantizeStep, __m128, kSpread, kWeightFixed, kWeightFixed, Bias>(r);
}
template <int Scale>
void quantize4_loop(const QuantRun& r) {
  run_groups<QuantizeStep, __m128, kContiguous, Scale, kWeightFixed, kWeightAbsent>(r);
}
void quantize_halves_loop(const QuantRun& r) {
  run_groups<QuantizeStep, __m128, kHalves, kWeightFixed, kWeightFixed, kWeightAbsent>(r);
}
template <int Scale, int Bias>
void dequantize4_loop(const QuantRun& r) {
  run_groups<DequantizeStep, __m128, kContiguous, Scale, kWeightFixed, Bias>(r);
}

#if defined(__AVX__)
template <int ScaleIn, int ScaleOut, int Bias>
void requantize8_loop(const QuantRun& r) {
  run_groups<RequantizeStep, __m256, kContiguous, ScaleIn, ScaleOut, Bias>(r);
}
template <int Scale>
void quantize8_loop(const QuantRun& r) {
  run_groups<QuantizeStep, __m256, kContiguous, Scale, kWeightFixed, kWeightAbsent>(r);
}
template <int Scale, int Bias>
void dequantize8_loop(const QuantRun& r) {
  run_groups<DequantizeStep, __m256, kContiguous, Scale, kWeightFixed, Bias>(r);
}
#endif

// The table rows: one loop per weight shape.
template <int I, int O, int B>
struct Requantize4 {
  static constexpr QuantLoop run = requantize4_loop<I, O, B>;
};
template <int S, int, int B>
struct Dequantize4 {
  static constexpr QuantLoop run = dequantize4_loop<S, B>;
};
#if defined(__AVX__)
template <int I, int O, int B>
struct Requantize8 {
  static constexpr QuantLoop run = requantize8_loop<I, O, B>;
};
template <int S, int, int B>
struct Dequantize8 {
  static constexpr QuantLoop run = dequantize8_loop<S, B>;
};
#endif

template <template <int, int, int> class Loop, int I, int O>
void fill_biases(QuantLoop (&row)[3]) {
  row[kWeightAbsent] = Loop<I, O, kWeightAbsent>::run;
  row[kWeightFixed] = Loop<I, O, kWeightFixed>::run;
  row[kWeightAdvancing] = Loop<I, O, kWeightAdvancing>::run;
}

// Requantize: both scales fixed or advancing, each with the three biases.
template <template <int, int, int> class Loop>
void fill_shapes(QuantLoop (&table)[3][3][3]) {
  fill_biases<Loop, kWeightFixed, kWeightFixed>(table[kWeightFixed][kWeightFixed]);
  fill_biases<Loop, kWeightFixed, kWeightAdvancing>(table[kWeightFixed][kWeightAdvancing]);
  fill_biases<Loop, kWeightAdvancing, kWeightFixed>(table[kWeightAdvancing][kWeightFixed]);
  fill_biases<Loop, kWeightAdvancing, kWeightAdvancing>(table[kWeightAdvancing][kWeightAdvancing]);
}

// Dequantize: one scale, fixed or advancing, with the three biases.
template <template <int, int, int> class Loop>
void fill_shapes(QuantLoop (&table)[3][3]) {
  fill_biases<Loop, kWeightFixed, 0>(table[kWeightFixed]);
  fill_biases<Loop, kWeightAdvancing, 0>(table[kWeightAdvancing]);
}

QuantKernels make_kernels() {
  QuantKernels k{};
  fill_shapes<Requantize4>(k.requantize4);
  k.requantize_halves[0] = requantize_halves_loop<kWeightAbsent>;
  k.requantize_halves[1] = requantize_halves_loop<kWeightFixed>;
  k.requantize_spread[0] = requantize_spread_loop<kWeightAbsent>;
  k.requantize_spread[1] = requantize_spread_loop<kWeightFixed>;
  k.quantize4[kWeightFixed] = quantize4_loop<kWeightFixed>;
  k.quantize4[kWeightAdvancing] = quantize4_loop<kWeightAdvancing>;
  k.quantize_halves = quantize_halves_loop;
  fill_shapes<Dequantize4>(k.dequantize4);
#if defined(__AVX__)
  fill_shapes<Requantize8>(k.requantize8);
  k.quantize8[kWeightFixed] = quantize8_loop<kWeightFixed>;
  k.quantize8[kWeightAdvancing] = quantize8_loop<kWeightAdvancing>;
  fill_shapes<Dequantize8>(k.dequantize8);
#endif
  return k;
}

}  // namespace

const QuantKernels& quant_kernels() {
  static const QuantKernels kernels = make_kernels();
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
