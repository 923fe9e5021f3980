// The pack 8 Winograd stages (WinogradPack8Kernels.h), written once: the
// SSE2 build of this file has none, WinogradPack8Kernels.avx.cpp builds
// the AVX ones (every product rounded, then added) and .avx2.cpp the AVX2
// ones, whose transforms fuse the terms with a factor other than a leading
// one and whose product fuses for groups of 12, 8, 4 and 2 tiles. A single
// tile adds one input block's eight products as two pairwise sums (lanes 0
// to 3, then 4 to 7) in both forms; every other accumulation goes one
// product at a time, input blocks in order and lanes 0 to 7 within one.
#include "nn/layers/conv/WinogradPack8Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {

#if defined(__AVX__)

namespace {

VORN_VECTOR_INLINE __m256 wino8_set(float v) { return _mm256_set1_ps(v); }

// a + f * b, fused in the AVX2 form.
VORN_VECTOR_INLINE __m256 wino8_madd(__m256 a, __m256 f, __m256 b) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(f, b, a);
#else
  return _mm256_add_ps(a, _mm256_mul_ps(f, b));
#endif
}

// a - f * b, fused in the AVX2 form.
VORN_VECTOR_INLINE __m256 wino8_msub(__m256 a, __m256 f, __m256 b) {
#if defined(__FMA__)
  return _mm256_fnmadd_ps(f, b, a);
#else
  return _mm256_sub_ps(a, _mm256_mul_ps(f, b));
#endif
}

// o = B^T x for one sequence of eight elements.
VORN_VECTOR_INLINE void wino8_input_line(const __m256* x, __m256* o) {
  const __m256 k525 = wino8_set(5.25f), k425 = wino8_set(4.25f), k125 = wino8_set(1.25f);
  const __m256 k25 = wino8_set(2.5f), k4 = wino8_set(4.f), k2 = wino8_set(2.f), k05 = wino8_set(0.5f);
  const __m256 k025 = wino8_set(0.25f);
  o[0] = wino8_madd(_mm256_sub_ps(x[0], x[6]), k525, _mm256_sub_ps(x[4], x[2]));
  o[7] = wino8_madd(_mm256_sub_ps(x[7], x[1]), k525, _mm256_sub_ps(x[3], x[5]));
  const __m256 a1 = wino8_msub(_mm256_add_ps(x[2], x[6]), k425, x[4]);
  const __m256 b1 = wino8_msub(_mm256_add_ps(x[1], x[5]), k425, x[3]);
  o[1] = _mm256_add_ps(a1, b1);
  o[2] = _mm256_sub_ps(a1, b1);
  const __m256 a2 = wino8_msub(wino8_madd(x[6], k025, x[2]), k125, x[4]);
  const __m256 b2 = wino8_madd(wino8_msub(_mm256_mul_ps(k05, x[1]), k25, x[3]), k2, x[5]);
  o[3] = _mm256_add_ps(a2, b2);
  o[4] = _mm256_sub_ps(a2, b2);
  const __m256 a3 = wino8_madd(x[6], k4, wino8_msub(x[2], k125, x[4]));
  const __m256 b3 = wino8_madd(wino8_msub(_mm256_mul_ps(k2, x[1]), k25, x[3]), k05, x[5]);
  o[5] = _mm256_add_ps(a3, b3);
  o[6] = _mm256_sub_ps(a3, b3);
}

// y = A^T m for one sequence of eight elements.
VORN_VECTOR_INLINE void wino8_output_line(const __m256* m, __m256* y) {
  const __m256 s12 = _mm256_add_ps(m[1], m[2]), d12 = _mm256_sub_ps(m[1], m[2]);
  const __m256 s34 = _mm256_add_ps(m[3], m[4]), d34 = _mm256_sub_ps(m[3], m[4]);
  const __m256 s56 = _mm256_add_ps(m[5], m[6]), d56 = _mm256_sub_ps(m[5], m[6]);
  const __m256 k2 = wino8_set(2.f), k4 = wino8_set(4.f), k8 = wino8_set(8.f), k16 = wino8_set(16.f);
  const __m256 k32 = wino8_set(32.f);
  y[0] = wino8_madd(_mm256_add_ps(_mm256_add_ps(m[0], s12), s34), k32, s56);
  y[1] = wino8_madd(wino8_madd(d12, k2, d34), k16, d56);
  y[2] = wino8_madd(wino8_madd(s12, k4, s34), k8, s56);
  y[3] = wino8_madd(wino8_madd(d12, k8, d34), k4, d56);
  y[4] = wino8_madd(wino8_madd(s12, k16, s34), k2, s56);
  y[5] = _mm256_add_ps(_mm256_add_ps(wino8_madd(d12, k32, d34), d56), m[7]);
}

// V = B^T d B of every tile of one input block: columns first, then rows;
// V(i, k) goes to position 8k + i, in the block's place of the tile's
// group row. A tile that reaches past the input reads a copy of its part
// with zeros around it.
void winograd_pack8_input_block(const WinogradPack8Plan& plan, int q) {
  const float* in = plan.input + q * plan.input_channel_floats;
  const long input_row_floats = plan.input_w * 8L;
  const long position_floats = plan.regrouped_channel_floats;
  alignas(32) float patch[8 * 8 * 8];
  for (int ti = 0; ti < plan.tiles_h; ++ti) {
    for (int tj = 0; tj < plan.tiles_w; ++tj) {
      const int tile = ti * plan.tiles_w + tj;
      const WinogradPack8Group& group = plan.groups[plan.tile_group[tile]];
      const float* d = in + 6L * ti * input_row_floats + 6L * tj * 8;
      long row_floats = input_row_floats;
      const int rows = plan.input_h - 6 * ti < 8 ? plan.input_h - 6 * ti : 8;
      const int cols = plan.input_w - 6 * tj < 8 ? plan.input_w - 6 * tj : 8;
      if (rows < 8 || cols < 8) {
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) {
            const __m256 x =
                r < rows && c < cols ? _mm256_loadu_ps(d + r * input_row_floats + c * 8) : _mm256_setzero_ps();
            _mm256_store_ps(patch + (8 * r + c) * 8, x);
          }
        d = patch;
        row_floats = 64;
      }
      __m256 w[8][8];
      for (int r = 0; r < 8; ++r) {
        __m256 x[8];
        for (int c = 0; c < 8; ++c) x[c] = _mm256_loadu_ps(d + r * row_floats + c * 8);
        wino8_input_line(x, w[r]);
      }
      float* v = plan.regrouped + group.row * plan.regrouped_row_floats +
                 (static_cast<long>(q) * group.count + (tile - group.first)) * 8;
      for (int k = 0; k < 8; ++k) {
        __m256 x[8], o[8];
        for (int r = 0; r < 8; ++r) x[r] = w[r][k];
        wino8_input_line(x, o);
        for (int i = 0; i < 8; ++i) _mm256_storeu_ps(v + (8 * k + i) * position_floats, o[i]);
      }
    }
  }
}

// acc(s) += x(s, k) * w(k) for a group of Tiles tiles, one product at a
// time; `x` holds the group's tiles of every input block in turn.
template <int Tiles>
VORN_VECTOR_INLINE void wino8_product_group(const float* x, const float* weights, int inch, float* out) {
  __m256 acc[Tiles];
  for (int s = 0; s < Tiles; ++s) acc[s] = _mm256_setzero_ps();
  for (int q = 0; q < inch; ++q, x += Tiles * 8, weights += 64) {
    for (int k = 0; k < 8; ++k) {
      const __m256 w = _mm256_loadu_ps(weights + 8 * k);
      for (int s = 0; s < Tiles; ++s) acc[s] = wino8_madd(acc[s], _mm256_broadcast_ss(x + 8 * s + k), w);
    }
  }
  for (int s = 0; s < Tiles; ++s) _mm256_storeu_ps(out + 8 * s, acc[s]);
}

// One tile: the eight products of an input block summed pairwise in two
// halves, each half added to the accumulator; multiply, then add, in both
// forms.
VORN_VECTOR_INLINE void wino8_product_single(const float* x, const float* weights, int inch, float* out) {
  __m256 acc = _mm256_setzero_ps();
  for (int q = 0; q < inch; ++q, x += 8, weights += 64) {
    __m256 p[8];
    for (int k = 0; k < 8; ++k) p[k] = _mm256_mul_ps(_mm256_broadcast_ss(x + k), _mm256_loadu_ps(weights + 8 * k));
    const __m256 low = _mm256_add_ps(_mm256_add_ps(p[0], p[1]), _mm256_add_ps(p[2], p[3]));
    const __m256 high = _mm256_add_ps(_mm256_add_ps(p[4], p[5]), _mm256_add_ps(p[6], p[7]));
    acc = _mm256_add_ps(acc, low);
    acc = _mm256_add_ps(acc, high);
  }
  _mm256_storeu_ps(out, acc);
}

// M of one position for every output block, group by group: the
// position's transformed input stays in cache while each output block's
// weights pass over it.
void winograd_pack8_product_position(const WinogradPack8Plan& plan, int e) {
  const long weight_row_floats = plan.inch * 64L;
  const float* position = plan.regrouped + e * plan.regrouped_channel_floats;
  for (int po = 0; po < plan.outch; ++po) {
    const float* w = plan.weights + po * plan.weight_channel_floats + e * weight_row_floats;
    float* m = plan.output_tiles + po * plan.output_tiles_channel_floats + e * plan.tiles * 8L;
    for (int g = 0; g < plan.group_count; ++g) {
      const WinogradPack8Group& group = plan.groups[g];
      const float* x = position + group.row * plan.regrouped_row_floats;
      float* dst = m + group.first * 8L;
      switch (group.count) {
        case 12: wino8_product_group<12>(x, w, plan.inch, dst); break;
        case 8: wino8_product_group<8>(x, w, plan.inch, dst); break;
        case 4: wino8_product_group<4>(x, w, plan.inch, dst); break;
        case 2: wino8_product_group<2>(x, w, plan.inch, dst); break;
        default: wino8_product_single(x, w, plan.inch, dst); break;
      }
    }
  }
}

// Y = A^T M A + bias of every tile of one output block: rows first, then
// columns; the last tiles of a row or column write what lies in the output.
void winograd_pack8_output_block(const WinogradPack8Plan& plan, int po) {
  const float* in = plan.output_tiles + po * plan.output_tiles_channel_floats;
  float* out = plan.top + po * plan.top_channel_floats;
  const __m256 b = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + 8L * po) : _mm256_setzero_ps();
  const long row_floats = plan.top_w * 8L;
  const long position_floats = plan.tiles * 8L;
  for (int ti = 0; ti < plan.tiles_h; ++ti) {
    for (int tj = 0; tj < plan.tiles_w; ++tj) {
      const float* m = in + (static_cast<long>(ti) * plan.tiles_w + tj) * 8;
      __m256 t[6][8];
      for (int k = 0; k < 8; ++k) {
        __m256 x[8], y[6];
        for (int i = 0; i < 8; ++i) x[i] = _mm256_loadu_ps(m + (8 * k + i) * position_floats);
        wino8_output_line(x, y);
        for (int i = 0; i < 6; ++i) t[i][k] = y[i];
      }
      float* dst = out + 6L * ti * row_floats + 6L * tj * 8;
      const int rows = plan.top_h - 6 * ti < 6 ? plan.top_h - 6 * ti : 6;
      const int cols = plan.top_w - 6 * tj < 6 ? plan.top_w - 6 * tj : 6;
      for (int r = 0; r < rows; ++r) {
        __m256 y[6];
        wino8_output_line(t[r], y);
        for (int c = 0; c < cols; ++c) _mm256_storeu_ps(dst + r * row_floats + c * 8, _mm256_add_ps(y[c], b));
      }
    }
  }
}

}  // namespace

const WinogradPack8Kernels* winograd_pack8_kernels() {
  static const WinogradPack8Kernels kernels = {winograd_pack8_input_block, winograd_pack8_product_position,
                                               winograd_pack8_output_block};
  return &kernels;
}

#else

const WinogradPack8Kernels* winograd_pack8_kernels() { return nullptr; }

#endif  // __AVX__

}  // namespace VORN_LEVEL
}  // namespace vorn
