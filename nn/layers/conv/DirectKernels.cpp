// The direct convolution kernels (DirectKernels.h), written once for every
// instruction-set level: this file builds them for SSE2 (the 4-lane and
// scalar kernels), and DirectKernels.avx.cpp and DirectKernels.avx2.cpp
// compile it again with their flags, adding the 8-lane kernels. Everything
// lives in the including build's level namespace (VORN_LEVEL,
// core/VectorMath.h), the kernels with internal linkage.
//
// The order of the additions is fixed per kernel, so that a kernel gives the
// same bits on every processor and at any thread count; only the AVX2 build
// fuses multiply and add, in the pack 1 to 8, 4 to 8 and 8 to 4 kernels.
#include "nn/layers/conv/DirectKernels.h"

#include "nn/layers/core/FusedActivationMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

// The scalar activation of the kernels with one output lane; HardSwish's
// lower bound is (-1 / alpha) * beta in SSE2, -beta / alpha in AVX and AVX2.
VORN_VECTOR_INLINE float conv_activate1(float x, const DirectConvPlan& plan) {
#if defined(__AVX__)
  return activate_scalar_form_by_quotient(x, plan.activation_kind, plan.a0, plan.a1);
#else
  return activate_scalar_form(x, plan.activation_kind, plan.a0, plan.a1);
#endif
}

// The 4-lane activation, every step rounded.
VORN_VECTOR_INLINE __m128 conv_activate4(__m128 x, const DirectConvPlan& plan) {
  return activate_lanes(x, plan.activation_kind, plan.a0, plan.a1);
}

// The first float of input channel q's window for output pixel (i, j).
VORN_VECTOR_INLINE const float* conv_window(const DirectConvPlan& plan, int q, int i, int j, int in_pack) {
  return plan.input + q * plan.input_channel_floats +
         (static_cast<long>(i) * plan.stride_y * plan.input_w + static_cast<long>(j) * plan.stride_x) * in_pack;
}

VORN_VECTOR_INLINE __m128 conv_bias4(const DirectConvPlan& plan, int p) {
  return plan.bias != nullptr ? _mm_loadu_ps(plan.bias + p * 4) : _mm_setzero_ps();
}

// The loop nest every kernel shares: the output pixels of group p in row
// order, each started by `start()`, fed every input channel's taps in order
// by acc = tap(acc, x, w) (x the tap's input element, w its weight element
// of WeightFloats floats) and stored by store(out, acc). The operations are
// lambdas made always inline, so that no build leaves a copy of them
// outside the kernel that owns them.
#define VORN_CONV_OP __attribute__((always_inline))
template <int InPack, int OutPack, int WeightFloats, class Start, class Tap, class Store>
VORN_VECTOR_INLINE void conv_pixels(const DirectConvPlan& plan, int p, const float* kernel, Start start, Tap tap,
                                    Store store) {
  // The plan's fields in locals: the loop reads them for every tap, and an
  // unoptimised or sanitised build would load each from memory every time.
  const int outh = plan.outh;
  const int outw = plan.outw;
  const int inch = plan.inch;
  const int maxk = plan.maxk;
  const int* const tap_offsets = plan.tap_offsets;
  const long channel_floats = plan.input_channel_floats;
  float* out = plan.output + p * plan.output_channel_floats;
  for (int i = 0; i < outh; ++i) {
    for (int j = 0; j < outw; ++j, out += OutPack) {
      auto acc = start();
      const float* w = kernel;
      const float* const window = conv_window(plan, 0, i, j, InPack);
      for (int q = 0; q < inch; ++q) {
        const float* const origin = window + q * channel_floats;
        for (int k = 0; k < maxk; ++k, w += WeightFloats) acc = tap(acc, origin + tap_offsets[k] * InPack, w);
      }
      store(out, acc);
    }
  }
}

VORN_VECTOR_INLINE const float* conv_group_weights(const DirectConvPlan& plan, int p) {
  return plan.weights + p * plan.weight_group_floats;
}

void conv_direct_pack4_group(const DirectConvPlan& plan, int p) {
  conv_pixels<4, 4, 16>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias4(plan, p); },
      [](__m128 acc, const float* x, const float* w) VORN_CONV_OP {
        for (int lane = 0; lane < 4; ++lane)
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(x[lane]), _mm_loadu_ps(w + lane * 4)));
        return acc;
      },
      [&](float* out, __m128 acc) VORN_CONV_OP { _mm_storeu_ps(out, conv_activate4(acc, plan)); });
}

void conv_direct_pack1to4_group(const DirectConvPlan& plan, int p) {
  conv_pixels<1, 4, 4>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias4(plan, p); },
      [](__m128 acc, const float* x, const float* w)
          VORN_CONV_OP { return _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(*x), _mm_loadu_ps(w))); },
      [&](float* out, __m128 acc) VORN_CONV_OP { _mm_storeu_ps(out, conv_activate4(acc, plan)); });
}

// Per tap: lane products p0..p3, then (p0 + p2) + (p1 + p3) onto the sum.
void conv_direct_pack4to1_group(const DirectConvPlan& plan, int p) {
  conv_pixels<4, 1, 4>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return plan.bias != nullptr ? plan.bias[p] : 0.f; },
      [](float acc, const float* x, const float* w) VORN_CONV_OP {
        const __m128 products = _mm_mul_ps(_mm_loadu_ps(x), _mm_loadu_ps(w));
        const __m128 pairs = _mm_add_ps(products, _mm_movehl_ps(products, products));
        return acc + _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
      },
      [&](float* out, float acc) VORN_CONV_OP { *out = conv_activate1(acc, plan); });
}

// The loaded weights; the products added one after the other in tap order.
// Four pixels of a row go side by side, each with its own sum in that same
// order: their sums no longer wait on one another, and each weight and tap
// offset is read once for the four. The row's last pixels go one by one.
// Not conv_pixels, which walks one pixel at a time, nor a helper shared by
// the four and the one: its array of sums would stay in memory, where the
// sanitizer build checks every access.
void conv_direct_pack1_group(const DirectConvPlan& plan, int p) {
  constexpr int kSideBySide = 4;
  const int outh = plan.outh;
  const int outw = plan.outw;
  const int inch = plan.inch;
  const int maxk = plan.maxk;
  const int* const tap_offsets = plan.tap_offsets;
  const long channel_floats = plan.input_channel_floats;
  const long step = plan.stride_x;
  const float* const kernel = plan.weights + static_cast<long>(p) * inch * maxk;
  const float start = plan.bias != nullptr ? plan.bias[p] : 0.f;
  float* out = plan.output + p * plan.output_channel_floats;
  for (int i = 0; i < outh; ++i) {
    int j = 0;
    if (step == 1) {
      // The four pixels' inputs lie side by side: one load feeds the four
      // sums, each lane still multiplied and added on its own, in tap order.
      for (; j + kSideBySide <= outw; j += kSideBySide, out += kSideBySide) {
        __m128 acc = _mm_set1_ps(start);
        const float* w = kernel;
        const float* const window = conv_window(plan, 0, i, j, 1);
        for (int q = 0; q < inch; ++q) {
          const float* const origin = window + q * channel_floats;
          for (int k = 0; k < maxk; ++k, ++w)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(origin + tap_offsets[k]), _mm_set1_ps(*w)));
        }
        _mm_storeu_ps(out, acc);
        for (int lane = 0; lane < kSideBySide; ++lane) out[lane] = conv_activate1(out[lane], plan);
      }
    }
    for (; j + kSideBySide <= outw; j += kSideBySide, out += kSideBySide) {
      float acc0 = start, acc1 = start, acc2 = start, acc3 = start;
      const float* w = kernel;
      const float* const window = conv_window(plan, 0, i, j, 1);
      for (int q = 0; q < inch; ++q) {
        const float* const origin = window + q * channel_floats;
        for (int k = 0; k < maxk; ++k, ++w) {
          const float* const x = origin + tap_offsets[k];
          const float weight = *w;
          acc0 = acc0 + x[0] * weight;
          acc1 = acc1 + x[step] * weight;
          acc2 = acc2 + x[2 * step] * weight;
          acc3 = acc3 + x[3 * step] * weight;
        }
      }
      out[0] = conv_activate1(acc0, plan);
      out[1] = conv_activate1(acc1, plan);
      out[2] = conv_activate1(acc2, plan);
      out[3] = conv_activate1(acc3, plan);
    }
    for (; j < outw; ++j, ++out) {
      float acc = start;
      const float* w = kernel;
      const float* const window = conv_window(plan, 0, i, j, 1);
      for (int q = 0; q < inch; ++q) {
        const float* const origin = window + q * channel_floats;
        for (int k = 0; k < maxk; ++k, ++w) acc = acc + origin[tap_offsets[k]] * *w;
      }
      *out = conv_activate1(acc, plan);
    }
  }
}

#if defined(__AVX__)

VORN_VECTOR_INLINE __m256 conv_bias8(const DirectConvPlan& plan, int p) {
  return plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + p * 8) : _mm256_setzero_ps();
}

VORN_VECTOR_INLINE __m256 conv_lane8(const float* x, int lane, const float* w) {
  return _mm256_mul_ps(_mm256_set1_ps(x[lane]), _mm256_loadu_ps(w + lane * 8));
}

// Per tap the eight products summed pairwise, then onto the accumulator.
void conv_direct_pack8_group(const DirectConvPlan& plan, int p) {
  conv_pixels<8, 8, 64>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias8(plan, p); },
      [](__m256 acc, const float* x, const float* w) VORN_CONV_OP {
        const __m256 low = _mm256_add_ps(_mm256_add_ps(conv_lane8(x, 0, w), conv_lane8(x, 1, w)),
                                         _mm256_add_ps(conv_lane8(x, 2, w), conv_lane8(x, 3, w)));
        const __m256 high = _mm256_add_ps(_mm256_add_ps(conv_lane8(x, 4, w), conv_lane8(x, 5, w)),
                                          _mm256_add_ps(conv_lane8(x, 6, w), conv_lane8(x, 7, w)));
        return _mm256_add_ps(_mm256_add_ps(acc, low), high);
      },
      [](float* out, __m256 acc) VORN_CONV_OP { _mm256_storeu_ps(out, acc); });
}

void conv_direct_pack1to8_group(const DirectConvPlan& plan, int p) {
  conv_pixels<1, 8, 8>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias8(plan, p); },
      [](__m256 acc, const float* x, const float* w) VORN_CONV_OP {
#if defined(__FMA__)
        return _mm256_fmadd_ps(_mm256_set1_ps(*x), _mm256_loadu_ps(w), acc);
#else
        return _mm256_add_ps(acc, conv_lane8(x, 0, w));
#endif
      },
      [](float* out, __m256 acc) VORN_CONV_OP { _mm256_storeu_ps(out, acc); });
}

void conv_direct_pack4to8_group(const DirectConvPlan& plan, int p) {
  conv_pixels<4, 8, 32>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias8(plan, p); },
      [](__m256 acc, const float* x, const float* w) VORN_CONV_OP {
        for (int lane = 0; lane < 4; ++lane) {
#if defined(__FMA__)
          acc = _mm256_fmadd_ps(_mm256_set1_ps(x[lane]), _mm256_loadu_ps(w + lane * 8), acc);
#else
          acc = _mm256_add_ps(acc, conv_lane8(x, lane, w));
#endif
        }
        return acc;
      },
      [](float* out, __m256 acc) VORN_CONV_OP { _mm256_storeu_ps(out, acc); });
}

// Lane products gathered over every tap in eight lanes, reduced once:
// ((a0 + a4) + (a2 + a6)) + ((a1 + a5) + (a3 + a7)), then the bias.
void conv_direct_pack8to1_group(const DirectConvPlan& plan, int p) {
  conv_pixels<8, 1, 8>(
      plan, p, conv_group_weights(plan, p), []() VORN_CONV_OP { return _mm256_setzero_ps(); },
      [](__m256 acc, const float* x, const float* w)
          VORN_CONV_OP { return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(w))); },
      [&](float* out, __m256 acc) VORN_CONV_OP {
        const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
        const __m128 pairs = _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
        const float r = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
        *out = conv_activate1(r + (plan.bias != nullptr ? plan.bias[p] : 0.f), plan);
      });
}

void conv_direct_pack8to4_group(const DirectConvPlan& plan, int p) {
  conv_pixels<8, 4, 32>(
      plan, p, conv_group_weights(plan, p), [&]() VORN_CONV_OP { return conv_bias4(plan, p); },
      [](__m128 acc, const float* x, const float* w) VORN_CONV_OP {
        for (int lane = 0; lane < 8; ++lane) {
#if defined(__FMA__)
          acc = _mm_fmadd_ps(_mm_set1_ps(x[lane]), _mm_loadu_ps(w + lane * 4), acc);
#else
          acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(x[lane]), _mm_loadu_ps(w + lane * 4)));
#endif
        }
        return acc;
      },
      [&](float* out, __m128 acc) VORN_CONV_OP { _mm_storeu_ps(out, conv_activate4(acc, plan)); });
}

#endif  // __AVX__

#undef VORN_CONV_OP

}  // namespace

const DirectKernels& direct_kernels() {
  static const DirectKernels kernels = {
    conv_direct_pack4_group,
    conv_direct_pack1to4_group,
    conv_direct_pack4to1_group,
    conv_direct_pack1_group,
#if defined(__AVX__)
    conv_direct_pack8_group,
    conv_direct_pack1to8_group,
    conv_direct_pack4to8_group,
    conv_direct_pack8to1_group,
    conv_direct_pack8to4_group,
#else
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
#endif
  };
  return kernels;
}

}  // namespace VORN_LEVEL
}  // namespace vorn
