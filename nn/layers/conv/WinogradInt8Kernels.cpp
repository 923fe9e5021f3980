// The int8 Winograd kernels (WinogradInt8Kernels.h), written once for every
// level: this file builds the SSE2 ones, WinogradInt8Kernels.avx.cpp and
// .avx2.cpp the same operations in VEX encoding. All of them keep to
// 128-bit vectors. Products are exact 32-bit values (16-bit operands within
// +-1143 and +-508) and sums wrap modulo 2^32, so the order in which they
// are added changes nothing and every form gives the same sums.
#include "nn/layers/conv/WinogradInt8Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE const int16_t* winograd_int8_in_row(const WinogradInt8ProductPlan& plan, int q, int t) {
  return plan.input + q * plan.input_channel_values + t * 16L;
}

VORN_VECTOR_INLINE const int16_t* winograd_int8_weight_row(const WinogradInt8ProductPlan& plan, int p, int q) {
  return plan.weights + p * plan.weight_channel_values + q * 16L;
}

VORN_VECTOR_INLINE __m128i winograd_int8_load(const int16_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Eight points (from `at` on) of two rows, paired point by point (a[m],
// b[m]) in two vectors, so that one multiply-add of 16-bit pairs gives
// a[m] * x[m] + b[m] * y[m] for four points in 32 bits.
VORN_VECTOR_INLINE void winograd_int8_pair(const int16_t* a, const int16_t* b, __m128i out[2]) {
  const __m128i va = winograd_int8_load(a), vb = winograd_int8_load(b);
  out[0] = _mm_unpacklo_epi16(va, vb);
  out[1] = _mm_unpackhi_epi16(va, vb);
}

// One row's eight points paired with zeros: the multiply-add then gives
// a[m] * x[m].
VORN_VECTOR_INLINE void winograd_int8_alone(const int16_t* a, __m128i out[2]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = winograd_int8_load(a);
  out[0] = _mm_unpacklo_epi16(va, zero);
  out[1] = _mm_unpackhi_epi16(va, zero);
}

template <int Outputs>
VORN_VECTOR_INLINE void winograd_int8_add_pair(const WinogradInt8ProductPlan& plan, int first, int q, int t, int half,
                                               __m128i acc[Outputs][2]) {
  __m128i in[2];
  winograd_int8_pair(winograd_int8_in_row(plan, q, t) + half * 8, winograd_int8_in_row(plan, q + 1, t) + half * 8, in);
  for (int n = 0; n < Outputs; ++n) {
    __m128i w[2];
    const int16_t* weights = winograd_int8_weight_row(plan, first + n, q) + half * 8;
    winograd_int8_pair(weights, weights + 16, w);
    for (int k = 0; k < 2; ++k) acc[n][k] = _mm_add_epi32(acc[n][k], _mm_madd_epi16(in[k], w[k]));
  }
}

// Output channels first .. first + Outputs - 1, tile by tile and each
// tile's 16 points in two halves of 8, so that the sums of four outputs
// stay in registers: input channels four at a time (two pairs), then one
// at a time.
template <int Outputs>
VORN_VECTOR_INLINE void winograd_int8_product(const WinogradInt8ProductPlan& plan, int first) {
  for (int t = 0; t < plan.tiles; ++t) {
    for (int half = 0; half < 2; ++half) {
      __m128i acc[Outputs][2];
      for (int n = 0; n < Outputs; ++n) acc[n][0] = acc[n][1] = _mm_setzero_si128();
      int q = 0;
      for (; q + 3 < plan.inch; q += 4) {
        winograd_int8_add_pair<Outputs>(plan, first, q, t, half, acc);
        winograd_int8_add_pair<Outputs>(plan, first, q + 2, t, half, acc);
      }
      for (; q < plan.inch; ++q) {
        __m128i in[2];
        winograd_int8_alone(winograd_int8_in_row(plan, q, t) + half * 8, in);
        for (int n = 0; n < Outputs; ++n) {
          __m128i w[2];
          winograd_int8_alone(winograd_int8_weight_row(plan, first + n, q) + half * 8, w);
          for (int k = 0; k < 2; ++k) acc[n][k] = _mm_add_epi32(acc[n][k], _mm_madd_epi16(in[k], w[k]));
        }
      }
      for (int n = 0; n < Outputs; ++n) {
        __m128i* out =
            reinterpret_cast<__m128i*>(plan.output + (first + n) * plan.output_channel_values + t * 16L + half * 8);
        _mm_storeu_si128(out, acc[n][0]);
        _mm_storeu_si128(out + 1, acc[n][1]);
      }
    }
  }
}

void winograd_int8_group4(const WinogradInt8ProductPlan& plan, int g) { winograd_int8_product<4>(plan, 4 * g); }

void winograd_int8_single(const WinogradInt8ProductPlan& plan, int p) { winograd_int8_product<1>(plan, p); }

// Y = (A^T M A) >> 2 for every tile of one output channel. A column of M
// (4 rows) is one vector: s0 = col0 + col1 + col2 and s1 = col1 - col2 +
// col3 combine the columns, then rows 0 + 1 + 2 give the block's first row
// and rows 1 - 2 + 3 its second, both (s0, s1) in the low two lanes.
void winograd_int8_output(const WinogradInt8OutputPlan& plan, int p) {
  const int32_t* m = plan.tiles + p * plan.tiles_channel_values;
  int32_t* out = plan.out + p * plan.out_channel_values;
  for (int ti = 0; ti < plan.tiles_h; ++ti) {
    int32_t* row0 = out + static_cast<long>(2 * ti) * plan.out_w;
    int32_t* row1 = row0 + plan.out_w;
    for (int tj = 0; tj < plan.tiles_w; ++tj, m += 16) {
      const __m128i* col = reinterpret_cast<const __m128i*>(m);
      const __m128i c0 = _mm_loadu_si128(col), c1 = _mm_loadu_si128(col + 1);
      const __m128i c2 = _mm_loadu_si128(col + 2), c3 = _mm_loadu_si128(col + 3);
      const __m128i s0 = _mm_add_epi32(_mm_add_epi32(c0, c1), c2);
      const __m128i s1 = _mm_add_epi32(_mm_sub_epi32(c1, c2), c3);
      const __m128i r01 = _mm_unpacklo_epi32(s0, s1);  // s0[0] s1[0] s0[1] s1[1]
      const __m128i r23 = _mm_unpackhi_epi32(s0, s1);  // s0[2] s1[2] s0[3] s1[3]
      const __m128i r1 = _mm_unpackhi_epi64(r01, r01);
      const __m128i r3 = _mm_unpackhi_epi64(r23, r23);
      const __m128i y0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(r01, r1), r23), 2);
      const __m128i y1 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(r1, r23), r3), 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row0 + 2 * tj), y0);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row1 + 2 * tj), y1);
    }
  }
}

}  // namespace

const WinogradInt8Kernels& winograd_int8_kernels() {
  static const WinogradInt8Kernels kernels = {winograd_int8_group4, winograd_int8_single, winograd_int8_output};
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
