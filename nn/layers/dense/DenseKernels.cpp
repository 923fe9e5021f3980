// The dense kernels (DenseKernels.h), written once over lane types and built
// three times: the SSE2 build has the 4-lane kernels, the AVX build the 8-
// and 4-lane ones with every product rounded, the AVX2 build the same with
// the 8-lane sums fused (and, on 4 lanes, only the blocks of 8 of the
// packed flat kernel and of one row times 4 outputs, and rows packed by 4
// times 8 outputs) and the float16-weight kernels.
#include "nn/layers/dense/DenseKernels.h"

#include "nn/layers/core/FusedActivationMath.h"

#define VORN_DENSE_INLINE __attribute__((nothrow)) VORN_VECTOR_INLINE

namespace vorn {
namespace VORN_LEVEL {

namespace {

#if defined(__AVX__)
constexpr bool kWide = true;
#else
constexpr bool kWide = false;
#endif

struct Lanes4 {
  using V = __m128;
  static constexpr int kWidth = 4;
  static VORN_DENSE_INLINE V load(const float* p) { return _mm_loadu_ps(p); }
  static VORN_DENSE_INLINE void store(float* p, V v) { _mm_storeu_ps(p, v); }
  static VORN_DENSE_INLINE V set1(float v) { return _mm_set1_ps(v); }
  static VORN_DENSE_INLINE V zero() { return _mm_setzero_ps(); }
  static VORN_DENSE_INLINE V add(V a, V b) { return _mm_add_ps(a, b); }
  // acc + w x, the product rounded first or (fused) not.
  template <bool Fused>
  static VORN_DENSE_INLINE V madd(V acc, V w, V x) {
#if defined(__FMA__)
    if (Fused) return _mm_fmadd_ps(w, x, acc);
#endif
    return _mm_add_ps(acc, _mm_mul_ps(w, x));
  }
};

#if defined(__AVX__)
struct Lanes8 {
  using V = __m256;
  static constexpr int kWidth = 8;
  static VORN_DENSE_INLINE V load(const float* p) { return _mm256_loadu_ps(p); }
  static VORN_DENSE_INLINE void store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static VORN_DENSE_INLINE V set1(float v) { return _mm256_set1_ps(v); }
  static VORN_DENSE_INLINE V zero() { return _mm256_setzero_ps(); }
  static VORN_DENSE_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
  template <bool Fused>
  static VORN_DENSE_INLINE V madd(V acc, V w, V x) {
#if defined(__FMA__)
    if (Fused) return _mm256_fmadd_ps(w, x, acc);
#endif
    return _mm256_add_ps(acc, _mm256_mul_ps(w, x));
  }
};
#endif

VORN_DENSE_INLINE float bias_of(const DensePlan& p, int k) { return p.bias ? p.bias[k] : 0.f; }

template <class L>
VORN_DENSE_INLINE typename L::V bias_lanes(const DensePlan& p, int first) {
  return p.bias ? L::load(p.bias + first) : L::zero();
}

// The single-output kernels' activation: the AVX levels bound HardSwish
// below by -b / a, SSE2 by (-1 / a) * b.
VORN_DENSE_INLINE float activate_one(const DensePlan& p, float v) {
  return kWide ? activate_scalar_form_by_quotient(v, p.activation_kind, p.activation_a, p.activation_b)
               : activate_scalar_form(v, p.activation_kind, p.activation_a, p.activation_b);
}

template <class V>
VORN_DENSE_INLINE V activate_vector(const DensePlan& p, V v) {
  return activate_lanes(v, p.activation_kind, p.activation_a, p.activation_b);
}

VORN_DENSE_INLINE float sum8(const float* l) {
  return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

// Outputs Q g .. Q g + Q - 1 from weights packed by Q, lanes = outputs.
// SSE2: four accumulators by i mod 4, the rest to a0. AVX: eight by i mod 8,
// a block of 4 to a0 .. a3, the rest to a0.
template <class L, int Accumulators>
VORN_DENSE_INLINE void flat_packed_group(const DensePlan& p, int g) {
  using V = typename L::V;
  constexpr int Q = L::kWidth;
  constexpr bool kWideFused = Q == 8;
  const float* wp = p.packed_weights + static_cast<long>(g) * p.n * Q;
  const float* x = p.input;
  V a[Accumulators];
  a[0] = bias_lanes<L>(p, g * Q);
  for (int m = 1; m < Accumulators; ++m) a[m] = L::zero();
  int i = 0;
  if (Accumulators == 8) {
    for (; i + 8 <= p.n; i += 8)
      for (int m = 0; m < 8; ++m) a[m] = L::template madd<true>(a[m], L::load(wp + (i + m) * Q), L::set1(x[i + m]));
    if (i + 4 <= p.n) {
      for (int m = 0; m < 4; ++m)
        a[m] = L::template madd<kWideFused>(a[m], L::load(wp + (i + m) * Q), L::set1(x[i + m]));
      i += 4;
    }
  } else {
    for (; i + 4 <= p.n; i += 4)
      for (int m = 0; m < 4; ++m) a[m] = L::template madd<false>(a[m], L::load(wp + (i + m) * Q), L::set1(x[i + m]));
  }
  for (; i < p.n; ++i) a[0] = L::template madd<kWideFused>(a[0], L::load(wp + i * Q), L::set1(x[i]));
  V r;
  if (Accumulators == 8 && Q == 8)
    r = L::add(L::add(L::add(a[7], a[6]), L::add(a[4], a[5])), L::add(L::add(a[3], a[2]), L::add(a[1], a[0])));
  else if (Accumulators == 8)
    r = L::add(L::add(L::add(a[7], a[6]), L::add(a[5], a[4])), L::add(L::add(a[3], a[2]), L::add(a[1], a[0])));
  else
    r = L::add(L::add(a[3], a[2]), L::add(a[1], a[0]));
  L::store(p.output + g * Q, activate_vector(p, r));
}

void dense_flat_packed_kernel(const DensePlan& p, int g) {
#if defined(__AVX__)
  if (p.q == 8) return flat_packed_group<Lanes8, 8>(p, g);
  return flat_packed_group<Lanes4, 8>(p, g);
#else
  flat_packed_group<Lanes4, 4>(p, g);
#endif
}

// One output from its unpacked weight row: SSE2 a 4-lane partial h over the
// blocks of 4 and s = b + the rest, ((h0 + h2) + (h1 + h3)) + s; AVX an
// 8-lane partial e over the blocks of 8, a 4-lane q over a block of 4, s the
// rest, ((q0 + q2) + (q1 + q3)) + ((((e0 + e4) + (e2 + e6)) + ((e1 + e5) +
// (e3 + e7))) + s).
VORN_DENSE_INLINE float row_dot(const DensePlan& p, const float* w, const float* x, float start) {
  int i = 0;
  float s = start;
#if defined(__AVX__)
  Lanes8::V e = Lanes8::zero();
  for (; i + 8 <= p.n; i += 8) e = Lanes8::madd<true>(e, Lanes8::load(w + i), Lanes8::load(x + i));
  Lanes4::V q = Lanes4::zero();
  if (i + 4 <= p.n) {
    q = Lanes4::madd<false>(q, Lanes4::load(w + i), Lanes4::load(x + i));
    i += 4;
  }
  for (; i < p.n; ++i) s += w[i] * x[i];
  float el[8], ql[4];
  Lanes8::store(el, e);
  Lanes4::store(ql, q);
  return ((ql[0] + ql[2]) + (ql[1] + ql[3])) +
         ((((el[0] + el[4]) + (el[2] + el[6])) + ((el[1] + el[5]) + (el[3] + el[7]))) + s);
#else
  Lanes4::V h = Lanes4::zero();
  for (; i + 4 <= p.n; i += 4) h = Lanes4::madd<false>(h, Lanes4::load(w + i), Lanes4::load(x + i));
  for (; i < p.n; ++i) s += w[i] * x[i];
  float hl[4];
  Lanes4::store(hl, h);
  return ((hl[0] + hl[2]) + (hl[1] + hl[3])) + s;
#endif
}

void dense_flat_tail_kernel(const DensePlan& p, int k) {
  p.output[k] = activate_one(p, row_dot(p, p.weights + static_cast<long>(k) * p.n, p.input, bias_of(p, k)));
}

// Outputs first_quad + 4g .. + 3 from unpacked rows. SSE2: per row a 4-lane
// partial c over the blocks of 4 and s = b + the rest, (((c0 + s) + c1) +
// c2) + c3. AVX: c over the blocks of 8, d over a block of 4, s the rest,
// ((((hsum c) + s) + d0) + d1) + d2) + d3.
void dense_flat_quad_kernel(const DensePlan& p, int g) {
  const int first = p.first_quad + 4 * g;
  float out[4];
  for (int r = 0; r < 4; ++r) {
    const float* w = p.weights + static_cast<long>(first + r) * p.n;
    const float* x = p.input;
    float s = bias_of(p, first + r);
    int i = 0;
#if defined(__AVX__)
    Lanes8::V c = Lanes8::zero();
    for (; i + 8 <= p.n; i += 8) c = Lanes8::madd<true>(c, Lanes8::load(w + i), Lanes8::load(x + i));
    Lanes4::V d = Lanes4::zero();
    if (i + 4 <= p.n) {
      d = Lanes4::madd<false>(d, Lanes4::load(w + i), Lanes4::load(x + i));
      i += 4;
    }
    for (; i < p.n; ++i) s += w[i] * x[i];
    float cl[8], dl[4];
    Lanes8::store(cl, c);
    Lanes4::store(dl, d);
    out[r] = ((((sum8(cl) + s) + dl[0]) + dl[1]) + dl[2]) + dl[3];
#else
    Lanes4::V c = Lanes4::zero();
    for (; i + 4 <= p.n; i += 4) c = Lanes4::madd<false>(c, Lanes4::load(w + i), Lanes4::load(x + i));
    for (; i < p.n; ++i) s += w[i] * x[i];
    float cl[4];
    Lanes4::store(cl, c);
    out[r] = (((cl[0] + s) + cl[1]) + cl[2]) + cl[3];
#endif
  }
  Lanes4::store(p.output + first, activate_vector(p, Lanes4::load(out)));
}

#if defined(__AVX__)
// Outputs 8g .. 8g + 7 from unpacked rows: per row an 8-lane partial over
// the blocks of 8 and s = b + the rest in order; hsum + s.
void dense_flat_oct_kernel(const DensePlan& p, int g) {
  float out[8];
  for (int r = 0; r < 8; ++r) {
    const int k = 8 * g + r;
    const float* w = p.weights + static_cast<long>(k) * p.n;
    float s = bias_of(p, k);
    int i = 0;
    Lanes8::V c = Lanes8::zero();
    for (; i + 8 <= p.n; i += 8) c = Lanes8::madd<true>(c, Lanes8::load(w + i), Lanes8::load(p.input + i));
    for (; i < p.n; ++i) s += w[i] * p.input[i];
    float cl[8];
    Lanes8::store(cl, c);
    out[r] = sum8(cl) + s;
  }
  Lanes8::store(p.output + 8 * g, activate_vector(p, Lanes8::load(out)));
}
#endif

// Matrix input, packed row j (lanes = rows), every output.
template <class L>
VORN_DENSE_INLINE void rows_packed(const DensePlan& p, int j) {
  using V = typename L::V;
  constexpr int P = L::kWidth;
  const float* x = p.input + static_cast<long>(j) * p.n * P;
  float* y = p.output + static_cast<long>(j) * p.outputs * P;
  if (p.q > 1) {
    // Rows packed by 4 times 8 outputs fuse on AVX2, like every 8-lane sum.
    const bool fused = P == 8 || p.q == 8;
    for (int g = 0; g < p.outputs / p.q; ++g) {
      const float* wp = p.packed_weights + static_cast<long>(g) * p.n * p.q;
      for (int r = 0; r < p.q; ++r) {
        V s = L::set1(bias_of(p, g * p.q + r));
        if (fused) {
          for (int i = 0; i < p.n; ++i) s = L::template madd<true>(s, L::set1(wp[i * p.q + r]), L::load(x + i * P));
        } else {
          for (int i = 0; i < p.n; ++i) s = L::template madd<false>(s, L::set1(wp[i * p.q + r]), L::load(x + i * P));
        }
        L::store(y + (g * p.q + r) * P, activate_vector(p, s));
      }
    }
    return;
  }
  constexpr bool kFused = P == 8;
  const int blocked = 4 * (p.n / 4);
  for (int k = 0; k < p.outputs; ++k) {
    const float* w = p.weights + static_cast<long>(k) * p.n;
    V a[4] = {L::set1(bias_of(p, k)), L::zero(), L::zero(), L::zero()};
    int i = 0;
    for (; i < blocked; i += 4)
      for (int m = 0; m < 4; ++m) a[m] = L::template madd<kFused>(a[m], L::set1(w[i + m]), L::load(x + (i + m) * P));
    for (; i < p.n; ++i) a[0] = L::template madd<kFused>(a[0], L::set1(w[i]), L::load(x + i * P));
    L::store(y + k * P, activate_vector(p, L::add(L::add(a[3], a[2]), L::add(a[1], a[0]))));
  }
}

// Matrix input of unpacked rows: Q outputs at a time from packed weights
// (one Q-lane sum in order), or one at a time as the tail kernel.
template <class L>
VORN_DENSE_INLINE void rows_unpacked_group(const DensePlan& p, const float* x, float* y, int g) {
  using V = typename L::V;
  constexpr int Q = L::kWidth;
  const float* wp = p.packed_weights + static_cast<long>(g) * p.n * Q;
  V s = bias_lanes<L>(p, g * Q);
  int i = 0;
  // On AVX2 a 4-output sum fuses its blocks of 8 only.
  const int fused_end = Q == 8 ? p.n : 8 * (p.n / 8);
  for (; i < fused_end; ++i) s = L::template madd<kWide>(s, L::load(wp + i * Q), L::set1(x[i]));
  for (; i < p.n; ++i) s = L::template madd<false>(s, L::load(wp + i * Q), L::set1(x[i]));
  L::store(y + g * Q, activate_vector(p, s));
}

void dense_rows_kernel(const DensePlan& p, int j) {
#if defined(__AVX__)
  if (p.pack == 8) return rows_packed<Lanes8>(p, j);
#endif
  if (p.pack == 4) return rows_packed<Lanes4>(p, j);
  const float* x = p.input + static_cast<long>(j) * p.n;
  float* y = p.output + static_cast<long>(j) * p.outputs;
#if defined(__AVX__)
  if (p.q == 8) {
    for (int g = 0; g < p.outputs / 8; ++g) rows_unpacked_group<Lanes8>(p, x, y, g);
    return;
  }
#endif
  if (p.q == 4) {
    for (int g = 0; g < p.outputs / 4; ++g) rows_unpacked_group<Lanes4>(p, x, y, g);
    return;
  }
  for (int k = 0; k < p.outputs; ++k)
    y[k] = activate_one(p, row_dot(p, p.weights + static_cast<long>(k) * p.n, x, bias_of(p, k)));
}

#if defined(__F16C__) && defined(__AVX2__)
// float16 weights: 8-lane partials over the blocks of 8 and then a last
// block of the remaining inputs completed with zeros.
VORN_DENSE_INLINE __m256 half_row_partial(const DensePlan& p, int k) {
  const uint16_t* w = p.half_weights + static_cast<long>(k) * p.n;
  __m256 c = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= p.n; i += 8)
    c = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i))),
                        _mm256_loadu_ps(p.input + i), c);
  const int t = p.n - i;
  if (t > 0) {
    alignas(32) uint16_t wl[8] = {};
    alignas(32) float xl[8] = {};
    for (int m = 0; m < t; ++m) wl[m] = w[i + m], xl[m] = p.input[i + m];
    c = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(wl))), _mm256_load_ps(xl), c);
  }
  return c;
}

void dense_fp16_oct_kernel(const DensePlan& p, int g) {
  float out[8];
  for (int r = 0; r < 8; ++r) {
    float cl[8];
    _mm256_storeu_ps(cl, half_row_partial(p, 8 * g + r));
    out[r] = sum8(cl) + bias_of(p, 8 * g + r);
  }
  _mm256_storeu_ps(p.output + 8 * g, activate_vector(p, _mm256_loadu_ps(out)));
}

void dense_fp16_quad_kernel(const DensePlan& p, int g) {
  const int first = p.first_quad + 4 * g;
  float out[8] = {};
  for (int r = 0; r < 4; ++r) {
    float cl[8];
    _mm256_storeu_ps(cl, half_row_partial(p, first + r));
    out[r] = sum8(cl) + bias_of(p, first + r);
  }
  float activated[8];
  _mm256_storeu_ps(activated, activate_vector(p, _mm256_loadu_ps(out)));
  for (int r = 0; r < 4; ++r) p.output[first + r] = activated[r];
}

void dense_fp16_tail_kernel(const DensePlan& p, int k) {
  float e[8];
  _mm256_storeu_ps(e, half_row_partial(p, k));
  const float v = (((e[0] + e[4]) + (e[2] + e[6])) + ((e[1] + e[5]) + (e[3] + e[7]))) + bias_of(p, k);
  p.output[k] = activate_one(p, v);
}
#endif

// Outputs 8g .. 8g + 7: for each input in order, the input times the 8
// weights of the group, each product exact in 32 bits, into 8 int32 sums.
void dense_int8_pack8_kernel(const DenseInt8Plan& p, int g) {
  const int8_t* w = p.weights + static_cast<long>(g) * p.n * 8;
  const int8_t* x = p.input;
#if defined(__AVX2__)
  __m256i acc = _mm256_setzero_si256();
  for (int i = 0; i < p.n; ++i) {
    const __m256i wi = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i * 8)));
    acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(wi, _mm256_set1_epi32(x[i])));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.sums + g * 8), acc);
#else
  __m128i lo_sums = _mm_setzero_si128();
  __m128i hi_sums = _mm_setzero_si128();
  for (int i = 0; i < p.n; ++i) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i * 8));
    // Sign-extended to 16 bits: each byte in the high half, shifted down.
    const __m128i wi = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i xi = _mm_set1_epi16(x[i]);
    const __m128i low = _mm_mullo_epi16(wi, xi);
    const __m128i high = _mm_mulhi_epi16(wi, xi);
    lo_sums = _mm_add_epi32(lo_sums, _mm_unpacklo_epi16(low, high));
    hi_sums = _mm_add_epi32(hi_sums, _mm_unpackhi_epi16(low, high));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p.sums + g * 8), lo_sums);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p.sums + g * 8 + 4), hi_sums);
#endif
}

void dense_int8_single_kernel(const DenseInt8Plan& p, int k) {
  const int8_t* w = p.weights + static_cast<long>(k) * p.n;
  int32_t sum = 0;
  for (int i = 0; i < p.n; ++i) sum += static_cast<int32_t>(w[i]) * static_cast<int32_t>(p.input[i]);
  p.sums[k] = sum;
}

}  // namespace

DenseInt8Kernel dense_int8_kernel(DenseInt8KernelId id) {
  switch (id) {
    case DenseInt8KernelId::pack8: return dense_int8_pack8_kernel;
    case DenseInt8KernelId::single: return dense_int8_single_kernel;
  }
  return nullptr;
}

DenseKernel dense_kernel(DenseKernelId id) {
  switch (id) {
    case DenseKernelId::flat_packed: return dense_flat_packed_kernel;
    case DenseKernelId::flat_quad: return dense_flat_quad_kernel;
    case DenseKernelId::flat_tail: return dense_flat_tail_kernel;
    case DenseKernelId::rows: return dense_rows_kernel;
#if defined(__AVX__)
    case DenseKernelId::flat_oct: return dense_flat_oct_kernel;
#endif
#if defined(__F16C__) && defined(__AVX2__)
    case DenseKernelId::fp16_oct: return dense_fp16_oct_kernel;
    case DenseKernelId::fp16_quad: return dense_fp16_quad_kernel;
    case DenseKernelId::fp16_tail: return dense_fp16_tail_kernel;
#endif
    default: return nullptr;
  }
}

}  // namespace VORN_LEVEL
}  // namespace vorn

#undef VORN_DENSE_INLINE
