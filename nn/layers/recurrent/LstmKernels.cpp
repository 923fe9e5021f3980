// The LSTM passes (LstmKernels.h), written once and built by the AVX and
// AVX2 level files; the build without AVX has none.
#include "nn/layers/recurrent/LstmKernels.h"

#include "nn/layers/core/VectorMath.h"

#if defined(__AVX__)

#include <cmath>

namespace vorn {
namespace VORN_LEVEL {

namespace {

__attribute__((nothrow)) VORN_VECTOR_INLINE __m256 madd(__m256 acc, __m256 w, __m256 x) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(w, x, acc);
#else
  return _mm256_add_ps(acc, _mm256_mul_ps(w, x));
#endif
}

__attribute__((nothrow)) VORN_VECTOR_INLINE float lane_sum(__m256 v) {
  float l[8];
  _mm256_storeu_ps(l, v);
  return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

#if defined(__F16C__)
__attribute__((nothrow)) VORN_VECTOR_INLINE __m256 load_half(const uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

// Adds to acc[k] the products of row rows[k] of w (rows of `count` values)
// with `values`, over the blocks of 8; with float16 weights the remaining
// values follow as one block completed with zeros.
template <int N, bool Half>
__attribute__((nothrow)) VORN_VECTOR_INLINE void lstm_gate_sums_blocks(__m256* acc, const float* values, int count,
                                                                       const float* w, const uint16_t* w_half,
                                                                       const int* rows) {
  (void)w_half;  // read by the float16 pass only
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(values + i);
    for (int k = 0; k < N; ++k) {
      const long row = static_cast<long>(rows[k]) * count;
#if defined(__F16C__)
      const __m256 wk = Half ? load_half(w_half + row + i) : _mm256_loadu_ps(w + row + i);
#else
      const __m256 wk = _mm256_loadu_ps(w + row + i);
#endif
      acc[k] = madd(acc[k], wk, v);
    }
  }
#if defined(__F16C__)
  if (Half && i < count) {
    alignas(32) float tail[8] = {};
    for (int m = 0; m < count - i; ++m) tail[m] = values[i + m];
    const __m256 v = _mm256_load_ps(tail);
    for (int k = 0; k < N; ++k) {
      alignas(16) uint16_t halves[8] = {};
      const uint16_t* wr = w_half + static_cast<long>(rows[k]) * count + i;
      for (int m = 0; m < count - i; ++m) halves[m] = wr[m];
      acc[k] = madd(acc[k], _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(halves))), v);
    }
  }
#endif
}

// The gate sums of N rows (two units' four gates, or one unit's) for the
// step input xs and hidden values h: 8-lane sums over the blocks of 8, lanes
// added, the bias, then the tail one at a time (float32) or as one block
// padded with zeros (float16, before the lanes are added).
template <int N, bool Half>
__attribute__((nothrow)) VORN_VECTOR_INLINE void lstm_gate_sums(const LstmPassPlan& p, const float* xs, const int* rows,
                                                                float* sums) {
  __m256 acc[N];
  for (int k = 0; k < N; ++k) acc[k] = _mm256_setzero_ps();
  const int inputs = p.inputs;
  const int units = p.units;
  lstm_gate_sums_blocks<N, Half>(acc, xs, inputs, p.w_in, p.w_in_half, rows);
  lstm_gate_sums_blocks<N, Half>(acc, p.h, units, p.w_rec, p.w_rec_half, rows);
  for (int k = 0; k < N; ++k) {
    float s = lane_sum(acc[k]) + p.bias[rows[k]];
    if (!Half) {
      const float* wi = p.w_in + static_cast<long>(rows[k]) * inputs;
      for (int i = inputs / 8 * 8; i < inputs; ++i) s += wi[i] * xs[i];
      const float* wr = p.w_rec + static_cast<long>(rows[k]) * units;
      for (int j = units / 8 * 8; j < units; ++j) s += wr[j] * p.h[j];
    }
    sums[k] = s;
  }
}

// The generic pass's logistic function, in double.
VORN_VECTOR_INLINE float exact_sigmoid(float v) {
  return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v))));
}

template <bool Half>
void lstm_steps(const LstmPassPlan& p) {
  const int units = p.units;
  for (int t = 0; t < p.steps; ++t) {
    const int s = p.reverse ? p.steps - 1 - t : t;
    const float* xs = p.x + s * p.x_stride;
    int u = 0;
    for (; u + 2 <= units; u += 2) {
      int rows[8];
      float sums[8];
      for (int g = 0; g < 4; ++g) rows[2 * g] = g * units + u, rows[2 * g + 1] = g * units + u + 1;
      lstm_gate_sums<8, Half>(p, xs, rows, sums);
      for (int g = 0; g < 4; ++g) p.gates[g * units + u] = sums[2 * g], p.gates[g * units + u + 1] = sums[2 * g + 1];
    }
    if (u < units) {
      int rows[4];
      float sums[4];
      for (int g = 0; g < 4; ++g) rows[g] = g * units + u;
      lstm_gate_sums<4, Half>(p, xs, rows, sums);
      for (int g = 0; g < 4; ++g) p.gates[g * units + u] = sums[g];
    }
    float* ys = p.out + s * p.out_stride;
    const float* a = p.gates;
    u = 0;
    for (; u + 8 <= units; u += 8) {
      const __m256 in_gate = sigmoid_simd(_mm256_loadu_ps(a + u));
      const __m256 forget = sigmoid_simd(_mm256_loadu_ps(a + units + u));
      const __m256 out_gate = sigmoid_simd(_mm256_loadu_ps(a + 2 * units + u));
      const __m256 candidate = tanh_simd(_mm256_loadu_ps(a + 3 * units + u));
      const __m256 kept = _mm256_mul_ps(forget, _mm256_loadu_ps(p.c + u));
      const __m256 added = _mm256_mul_ps(candidate, in_gate);
      const __m256 c = _mm256_add_ps(kept, added);
      const __m256 h = _mm256_mul_ps(out_gate, tanh_simd(c));
      _mm256_storeu_ps(p.c + u, c);
      _mm256_storeu_ps(p.h + u, h);
      _mm256_storeu_ps(ys + u, h);
    }
    // The units after the blocks of 8: the generic pass's functions.
    for (; u < units; ++u) {
      const float in_gate = exact_sigmoid(a[u]);
      const float forget = exact_sigmoid(a[units + u]);
      const float out_gate = exact_sigmoid(a[2 * units + u]);
      const float candidate = static_cast<float>(std::tanh(static_cast<double>(a[3 * units + u])));
      p.c[u] = forget * p.c[u] + in_gate * candidate;
      p.h[u] = static_cast<float>(static_cast<double>(out_gate) * std::tanh(static_cast<double>(p.c[u])));
      ys[u] = p.h[u];
    }
  }
}

}  // namespace

void lstm_pass(const LstmPassPlan& plan) { lstm_steps<false>(plan); }

#if defined(__F16C__) && defined(__AVX2__)
void lstm_pass_fp16(const LstmPassPlan& plan) { lstm_steps<true>(plan); }
#endif

}  // namespace VORN_LEVEL
}  // namespace vorn

#endif  // __AVX__
