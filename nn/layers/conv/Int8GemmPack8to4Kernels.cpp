// The int8 pack 8 to 4 product (Int8GemmPack8to4Kernels.h), written once:
// this file builds the SSE2 table, Int8GemmPack8to4Kernels.avx.cpp the same
// operations in VEX encoding for the AVX and AVX2 forms. 128-bit integer
// vectors throughout: bytes sign-extended to 16 bits (Int8Widen.h), 16-bit
// low and high multiplies joined into full 32-bit products, 32-bit sums that
// wrap.
#include "nn/layers/conv/Int8GemmPack8to4Kernels.h"

#include "nn/layers/conv/Int8Widen.h"
#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// sum lane l gains x[l] * w[l] + x[l + 4] * w[l + 4], each product in full.
VORN_VECTOR_INLINE __m128i add_products(__m128i sum, __m128i x, __m128i w) {
  const __m128i low = _mm_mullo_epi16(x, w);
  const __m128i high = _mm_mulhi_epi16(x, w);
  sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(low, high));
  return _mm_add_epi32(sum, _mm_unpackhi_epi16(low, high));
}

// The totals of s[0] .. s[3], lane o holding the total of s[o].
VORN_VECTOR_INLINE __m128i lane_totals(const __m128i* s) {
  const __m128i t0 = _mm_unpacklo_epi32(s[0], s[1]);
  const __m128i t1 = _mm_unpacklo_epi32(s[2], s[3]);
  const __m128i t2 = _mm_unpackhi_epi32(s[0], s[1]);
  const __m128i t3 = _mm_unpackhi_epi32(s[2], s[3]);
  const __m128i a = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
  return _mm_add_epi32(a, _mm_add_epi32(_mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)));
}

// Pairs channel m: per input group, per tap, the 16 bytes of pixels 2m and
// 2m + 1, which stand side by side in the column matrix.
void int8_gemm8to4_copy_pair(const Int8Gemm8to4Plan& plan, int m) {
  signed char* out = plan.pairs + m * plan.pairs_channel_bytes;
  for (int q = 0; q < plan.groups; ++q) {
    const signed char* row = plan.columns + q * plan.columns_channel_bytes + 16L * m;
    for (int k = 0; k < plan.taps; ++k, row += 8L * plan.size, out += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
  }
}

// Output group p: two pixels at a time from their pair channel, then an
// odd last pixel from its own channel.
void int8_gemm8to4_product(const Int8Gemm8to4Plan& plan, int p) {
  const signed char* weights = plan.weights + p * plan.weight_channel_bytes;
  int* out = plan.output + p * plan.output_channel_ints;
  const int steps = plan.groups * plan.taps;
  int n = 0;
  for (; n + 1 < plan.size; n += 2, out += 8) {
    const signed char* x = plan.pairs + (n / 2) * plan.pairs_channel_bytes;
    const signed char* w = weights;
    __m128i s0[4], s1[4];
    for (int o = 0; o < 4; ++o) s0[o] = s1[o] = _mm_setzero_si128();
    for (int t = 0; t < steps; ++t, x += 16, w += 32) {
      const __m128i x0 = widen8(x);
      const __m128i x1 = widen8(x + 8);
      for (int o = 0; o < 4; ++o) {
        const __m128i wo = widen8(w + 8 * o);
        s0[o] = add_products(s0[o], x0, wo);
        s1[o] = add_products(s1[o], x1, wo);
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane_totals(s0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), lane_totals(s1));
  }
  if (n < plan.size) {
    const signed char* x = plan.pairs + (n / 2 + n % 2) * plan.pairs_channel_bytes;
    const signed char* w = weights;
    __m128i s[4];
    for (int o = 0; o < 4; ++o) s[o] = _mm_setzero_si128();
    for (int t = 0; t < steps; ++t, x += 8, w += 32) {
      const __m128i x0 = widen8(x);
      for (int o = 0; o < 4; ++o) s[o] = add_products(s[o], x0, widen8(w + 8 * o));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane_totals(s));
  }
}

// A constant table: no guarded initialisation in a level file.
constexpr Int8Gemm8to4Kernels kInt8Gemm8to4Kernels = {int8_gemm8to4_copy_pair, int8_gemm8to4_product};

}  // namespace

const Int8Gemm8to4Kernels& int8_gemm_pack8to4_kernels() { return kInt8Gemm8to4Kernels; }

}  // namespace VORN_LEVEL
}  // namespace vorn
