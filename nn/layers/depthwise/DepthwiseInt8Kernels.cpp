/*
 * Turns int8 input and int8 weights into one output channel, or one pack of eight channels, per
 * call, with each read and write placed by the plan. The unpacked 3x3 kernels are template
 * instances handed out by depthwise_3x3_int8_kernel; they take ready factors from the plan and fix
 * the stride and output type at compile time. The pack-8 kernel derives its factors from the
 * scales, reaches its taps through tap_offsets and picks the output type from output_scales. In
 * both, the products are summed as integers before anything is converted to float.
 */
#include "nn/layers/depthwise/DepthwiseInt8Kernels.h"

#include <emmintrin.h>

#include <cstdint>

#include "nn/layers/core/FloatToInt8.h"
#include "nn/layers/core/FusedActivationMath.h"

namespace vorn {

namespace {

template <int S, bool Requantize>
void depthwise_int8_3x3(const DepthwiseInt8Plan& plan, int c) {
  const signed char* in = plan.input + c * plan.input_channel_bytes;
  const signed char* w = plan.weights + c * plan.weight_channel_values;
  int32_t k[9];
  for (int t = 0; t < 9; ++t) k[t] = w[t];
  const float d = plan.factors[c];
  const bool has_bias = plan.bias != nullptr;
  const float b = has_bias ? plan.bias[c] : 0.f;
  const long first = c * plan.output_channel_values;
  for (int i = 0; i < plan.out_h; ++i) {
    // Each output row moves S input rows down: with S = 2 and in_w = 10, row i = 1 reads rows
    // starting at 20, 30 and 40. The input must therefore hold at least (out_h - 1) * S + 3 rows,
    // since nothing here checks it.
    const signed char* r0 = in + static_cast<long>(i) * S * plan.in_w;
    const signed char* r1 = r0 + plan.in_w;
    const signed char* r2 = r1 + plan.in_w;
    for (int j = 0; j < plan.out_w; ++j) {
      const int x = j * S;
      // Nine products of at most 16384 in magnitude total at most 147456, so the sum cannot
      // overflow and converts to float exactly.
      const int32_t s = r0[x] * k[0] + r0[x + 1] * k[1] + r0[x + 2] * k[2] + r1[x] * k[3] + r1[x + 1] * k[4] +
                        r1[x + 2] * k[5] + r2[x] * k[6] + r2[x + 1] * k[7] + r2[x + 2] * k[8];
      const long at = first + static_cast<long>(i) * plan.out_w + j;
      const float v = static_cast<float>(s) * d;
      if constexpr (Requantize) {
        static_cast<signed char*>(plan.output)[at] = float_to_int8((has_bias ? v + b : v) * plan.output_scales[c]);
      } else {
        static_cast<float*>(plan.output)[at] = has_bias ? b + v : v;
      }
    }
  }
}

// Lanes 0-3 or 4-7 of eight int8 values, sign-extended to 16 bits.
inline __m128i widen_int8(const signed char* p) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  // Pairing each byte with itself puts it in the high half of a 16-bit lane, and the arithmetic
  // shift brings it down with its sign: -2 is 0xFE, becomes 0xFEFE, then 0xFFFE.
  return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
}

// 0 where the weight scale is 0, else the reciprocal estimate.
inline __m128 estimated_factors(const float* weight_scales, const float* input_scales) {
  const __m128 ws = _mm_loadu_ps(weight_scales);
  const __m128 estimate = _mm_rcp_ps(_mm_mul_ps(ws, _mm_loadu_ps(input_scales)));
  // The reciprocal of 0 is infinity, and a zero sum times infinity would be NaN; the mask turns
  // those lanes into 0.
  return _mm_andnot_ps(_mm_cmpeq_ps(ws, _mm_setzero_ps()), estimate);
}

// v + 0.5 with v's sign, truncated.
inline __m128i round_half_away(__m128 v) {
  // INT32_MIN supplies only the sign bit, so the half takes the sign of v: 2.5 becomes 3.0 and
  // gives 3, -2.5 gives -3, and -0.4 becomes -0.9 and gives 0.
  const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN))), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_add_ps(v, half));
}

}  // namespace

// The flag must agree with the plan: a requantizing kernel writes int8 and reads output_scales
// without a null test, the other writes float32. The stride is compiled in, so the plan's stride_w
// and stride_h are not read.
DepthwiseInt8Kernel depthwise_3x3_int8_kernel(int stride, bool requantize) {
  if (stride == 1) return requantize ? depthwise_int8_3x3<1, true> : depthwise_int8_3x3<1, false>;
  if (stride == 2) return requantize ? depthwise_int8_3x3<2, true> : depthwise_int8_3x3<2, false>;
  return nullptr;
}

// Here c counts packs, so bias and scales are read at c * 8 to c * 8 + 7 and must be readable that
// far. The input step is in bytes and the weight step in values, but output_channel_values counts
// packed elements and is multiplied by 8 below.
void depthwise_any_int8_pack8(const DepthwiseInt8Plan& plan, int c) {
  const signed char* in = plan.input + c * plan.input_channel_bytes;
  const signed char* table = plan.weights + c * plan.weight_channel_values;
  const __m128 factor_low = estimated_factors(plan.weight_scales + c * 8, plan.input_scales + c * 8);
  const __m128 factor_high = estimated_factors(plan.weight_scales + c * 8 + 4, plan.input_scales + c * 8 + 4);
  const bool has_bias = plan.bias != nullptr;
  const __m128 bias_low = has_bias ? _mm_loadu_ps(plan.bias + c * 8) : _mm_setzero_ps();
  const __m128 bias_high = has_bias ? _mm_loadu_ps(plan.bias + c * 8 + 4) : _mm_setzero_ps();
  const bool requantize = plan.output_scales != nullptr;
  const __m128 scale_low = requantize ? _mm_loadu_ps(plan.output_scales + c * 8) : _mm_setzero_ps();
  const __m128 scale_high = requantize ? _mm_loadu_ps(plan.output_scales + c * 8 + 4) : _mm_setzero_ps();
  const __m128i lowest = _mm_set1_epi16(-127);
  const __m128i highest = _mm_set1_epi16(127);
  for (int i = 0; i < plan.out_h; ++i) {
    for (int j = 0; j < plan.out_w; ++j) {
      const signed char* window =
          in + (static_cast<long>(i) * plan.stride_h * plan.in_w + static_cast<long>(j) * plan.stride_w) * 8;
      __m128i sum_low = _mm_setzero_si128();
      __m128i sum_high = _mm_setzero_si128();
      for (int k = 0; k < plan.taps; ++k) {
        const __m128i x = widen_int8(window + static_cast<long>(plan.tap_offsets[k]) * 8);
        const __m128i w = widen_int8(table + k * 8);
        // SSE2 gives the low and high halves of the 16-bit products separately; interleaving them
        // rebuilds int32 values. For -100 * 100 the halves 0xD8F0 and 0xFFFF join to 0xFFFFD8F0,
        // which is -10000.
        const __m128i low = _mm_mullo_epi16(x, w);
        const __m128i high = _mm_mulhi_epi16(x, w);
        sum_low = _mm_add_epi32(sum_low, _mm_unpacklo_epi16(low, high));
        sum_high = _mm_add_epi32(sum_high, _mm_unpackhi_epi16(low, high));
      }
      __m128 v_low = _mm_mul_ps(_mm_cvtepi32_ps(sum_low), factor_low);
      __m128 v_high = _mm_mul_ps(_mm_cvtepi32_ps(sum_high), factor_high);
      if (has_bias) {
        v_low = _mm_add_ps(v_low, bias_low);
        v_high = _mm_add_ps(v_high, bias_high);
      }
      // The activation sees the value after factor and bias but before the output scale, so its
      // parameters do not depend on the output quantization.
      v_low = level_sse2::activate_lanes(v_low, plan.activation_kind, plan.activation_a, plan.activation_b);
      v_high = level_sse2::activate_lanes(v_high, plan.activation_kind, plan.activation_a, plan.activation_b);
      const long at = (c * plan.output_channel_values + static_cast<long>(i) * plan.out_w + j) * 8;
      if (requantize) {
        const __m128i words = _mm_packs_epi32(round_half_away(_mm_mul_ps(v_low, scale_low)),
                                              round_half_away(_mm_mul_ps(v_high, scale_high)));
        // Clamping in 16 bits comes before the byte pack because that pack alone would saturate to
        // -128: -300 has to end as -127.
        const __m128i clamped = _mm_min_epi16(_mm_max_epi16(words, lowest), highest);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<signed char*>(plan.output) + at),
                         _mm_packs_epi16(clamped, clamped));
      } else {
        _mm_storeu_ps(static_cast<float*>(plan.output) + at, v_low);
        _mm_storeu_ps(static_cast<float*>(plan.output) + at + 4, v_high);
      }
    }
  }
}

}  // namespace vorn
