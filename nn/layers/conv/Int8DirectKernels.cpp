// The packed direct int8 kernels (Int8DirectKernels.h), written once for
// every instruction-set level: this file builds them for SSE2, and
// Int8DirectKernels.avx.cpp and Int8DirectKernels.avx2.cpp compile it again
// with their flags. Everything lives in the including build's level
// namespace (VORN_LEVEL, core/VectorMath.h), the kernels with internal
// linkage.
//
// Every form works on 128-bit vectors: int8 operands are widened to 16 bits
// and multiplied into 32-bit products that are added in 32-bit lanes, so
// each stored value is the exact sum of products modulo 2^32 whatever the
// level (no saturation anywhere).
#include <cstring>

#include "nn/layers/conv/Int8DirectKernels.h"
#include "nn/layers/conv/Int8Widen.h"
#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// The 4 bytes at p widened to 16-bit lanes 0..3 (lanes 4..7 hold copies of
// nothing the caller reads).
VORN_VECTOR_INLINE __m128i widen4(const signed char* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i bytes = _mm_cvtsi32_si128(word);
#if defined(__AVX__)
  return _mm_cvtepi8_epi16(bytes);
#else
  return _mm_unpacklo_epi8(bytes, _mm_cmpgt_epi8(_mm_setzero_si128(), bytes));
#endif
}

// The four 32-bit lanes of v added: one output's sum.
VORN_VECTOR_INLINE int32_t lane_sum(__m128i v) {
  const __m128i pairs = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1))));
}

// Lane o of the result: the four lanes of a_o added.
VORN_VECTOR_INLINE __m128i lane_sums4(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
  const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
  const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
  return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// Eight 16-bit products of x and w as 32-bit values, lanes l and l + 4
// added: the low and high halves of each product joined.
VORN_VECTOR_INLINE __m128i folded_products(__m128i x, __m128i w) {
  const __m128i lo = _mm_mullo_epi16(x, w);
  const __m128i hi = _mm_mulhi_epi16(x, w);
  return _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
}

VORN_VECTOR_INLINE const signed char* int8_window(const Int8DirectPlan& plan, int q, int i, int j, int in_pack) {
  return plan.input + q * plan.input_channel_bytes +
         (static_cast<long>(i) * plan.stride_y * plan.input_w + static_cast<long>(j) * plan.stride_x) * in_pack;
}

// Eight input lanes to four output lanes: 32 weight bytes per tap, output
// lane o's eight weights at bytes 8o..8o+7.
void int8_direct_pack8to4_group(const Int8DirectPlan& plan, int p) {
  int32_t* out = plan.output + p * plan.output_channel_values;
  const signed char* group_weights = plan.weights + p * plan.weight_group_bytes;
  for (int i = 0; i < plan.outh; ++i) {
    for (int j = 0; j < plan.outw; ++j) {
      __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
      const signed char* k = group_weights;
      for (int q = 0; q < plan.inch; ++q) {
        const signed char* window = int8_window(plan, q, i, j, 8);
        for (int t = 0; t < plan.maxk; ++t, k += 32) {
          const __m128i x = widen8(window + plan.tap_offsets[t] * 8);
          a0 = _mm_add_epi32(a0, folded_products(x, widen8(k)));
          a1 = _mm_add_epi32(a1, folded_products(x, widen8(k + 8)));
          a2 = _mm_add_epi32(a2, folded_products(x, widen8(k + 16)));
          a3 = _mm_add_epi32(a3, folded_products(x, widen8(k + 24)));
        }
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lane_sums4(a0, a1, a2, a3));
      out += 4;
    }
  }
}

// Eight input lanes to one output: 8 weight bytes per tap.
void int8_direct_pack8to1_group(const Int8DirectPlan& plan, int p) {
  int32_t* out = plan.output + p * plan.output_channel_values;
  const signed char* group_weights = plan.weights + p * plan.weight_group_bytes;
  for (int i = 0; i < plan.outh; ++i) {
    for (int j = 0; j < plan.outw; ++j) {
      __m128i acc = _mm_setzero_si128();
      const signed char* k = group_weights;
      for (int q = 0; q < plan.inch; ++q) {
        const signed char* window = int8_window(plan, q, i, j, 8);
        for (int t = 0; t < plan.maxk; ++t, k += 8)
          acc = _mm_add_epi32(acc, folded_products(widen8(window + plan.tap_offsets[t] * 8), widen8(k)));
      }
      *out++ = lane_sum(acc);
    }
  }
}

// One input lane to four output lanes: the input byte broadcast to every
// 16-bit lane and multiplied by the 4 output weights of the tap.
void int8_direct_pack1to4_group(const Int8DirectPlan& plan, int p) {
  int32_t* out = plan.output + p * plan.output_channel_values;
  const signed char* group_weights = plan.weights + p * plan.weight_group_bytes;
  for (int i = 0; i < plan.outh; ++i) {
    for (int j = 0; j < plan.outw; ++j) {
      __m128i acc = _mm_setzero_si128();
      const signed char* k = group_weights;
      for (int q = 0; q < plan.inch; ++q) {
        const signed char* window = int8_window(plan, q, i, j, 1);
        for (int t = 0; t < plan.maxk; ++t, k += 4) {
          const __m128i x = _mm_set1_epi16(static_cast<short>(window[plan.tap_offsets[t]]));
          const __m128i w = widen4(k);
          acc = _mm_add_epi32(acc, _mm_unpacklo_epi16(_mm_mullo_epi16(x, w), _mm_mulhi_epi16(x, w)));
        }
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), acc);
      out += 4;
    }
  }
}

}  // namespace

const Int8DirectKernels& int8_direct_kernels() {
  static const Int8DirectKernels kernels = {
      int8_direct_pack1to4_group,
      int8_direct_pack8to1_group,
      int8_direct_pack8to4_group,
  };
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
