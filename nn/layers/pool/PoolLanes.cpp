// The packed pooling kernels (PoolLanes.h), written once for every
// instruction-set level: this file builds them for SSE2 (pack 4 only), and
// PoolLanes.avx.cpp and PoolLanes.avx2.cpp compile it again with their
// flags. Everything it defines lives in the including build's level
// namespace (VORN_LEVEL, core/VectorMath.h), the kernels with internal
// linkage, so no copy serves a caller of another level. Nothing here fuses a
// multiply and an add or needs more than AVX, so the AVX and AVX2 builds
// give the same bits.
#include "nn/layers/pool/PoolLanes.h"

#include "nn/layers/core/VectorMath.h"
#include "nn/layers/pool/PoolWindow.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

VORN_VECTOR_INLINE __m128 load(const float* p, __m128) { return _mm_loadu_ps(p); }
VORN_VECTOR_INLINE void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
#if defined(__AVX__)
VORN_VECTOR_INLINE __m256 load(const float* p, __m256) { return _mm256_loadu_ps(p); }
VORN_VECTOR_INLINE void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
#endif

// The greater of a tap and the running value: the running value on a tie or
// a NaN tap, as the generic kernels keep it.
template <class V>
VORN_VECTOR_INLINE V keep_max(V running, V tap) {
  return lane_max(tap, running);
}

template <class V>
constexpr long kLanes = static_cast<long>(sizeof(V) / sizeof(float));

template <class V>
void global_max(const float* in, long size, float* out) {
  V running = load(in, V{});
  for (long i = 0; i < size; ++i) running = keep_max(running, load(in + i * kLanes<V>, running));
  store(out, running);
}

template <class V>
void global_avg(const float* in, long size, float* out) {
  V sum = lane_set(0.f, V{});
  for (long i = 0; i < size; ++i) sum = lane_add(sum, load(in + i * kLanes<V>, sum));
  store(out, lane_mul(sum, lane_set(1.f / static_cast<float>(size), sum)));
}

template <class V>
VORN_VECTOR_INLINE const float* window_origin(const float* in, const PoolWindow& g, int i, int j) {
  const long row = static_cast<long>(i) * g.stride_h;
  const long column = static_cast<long>(j) * g.stride_w;
  return in + (row * g.padded_w + column) * kLanes<V>;
}

template <class V>
void window_max(const float* in, const PoolWindow& g, float* out) {
  for (int i = 0; i < g.out_h; ++i) {
    for (int j = 0; j < g.out_w; ++j, out += kLanes<V>) {
      const float* origin = window_origin<V>(in, g, i, j);
      V running = load(origin, V{});
      for (int t = 0; t < g.tap_count; ++t)
        running = keep_max(running, load(origin + static_cast<long>(g.tap_offsets[t]) * kLanes<V>, running));
      store(out, running);
    }
  }
}

template <class V>
void window_avg_incl_pad(const float* in, const PoolWindow& g, float* out) {
  const V reciprocal = lane_set(1.f / static_cast<float>(g.tap_count), V{});
  for (int i = 0; i < g.out_h; ++i) {
    for (int j = 0; j < g.out_w; ++j, out += kLanes<V>) {
      const float* origin = window_origin<V>(in, g, i, j);
      V sum = lane_set(0.f, V{});
      for (int t = 0; t < g.tap_count; ++t)
        sum = lane_add(sum, load(origin + static_cast<long>(g.tap_offsets[t]) * kLanes<V>, sum));
      store(out, lane_mul(sum, reciprocal));
    }
  }
}

// A window without a tap inside its bounds multiplies 0 by 1/0: NaN, as the
// generic 0/0.
template <class V>
void window_avg_excl_pad(const float* in, const PoolWindow& g, float* out) {
  for (int i = 0; i < g.out_h; ++i) {
    for (int j = 0; j < g.out_w; ++j, out += kLanes<V>) {
      V sum = lane_set(0.f, V{});
      int count = 0;
      for (int r = 0; r < g.kernel_h; ++r) {
        const int y = i * g.stride_h + r;
        if (y < g.first_row) continue;
        if (y >= g.row_end) break;
        for (int k = 0; k < g.kernel_w; ++k) {
          const int x = j * g.stride_w + k;
          if (x < g.first_col) continue;
          if (x >= g.col_end) break;
          sum = lane_add(sum, load(in + (static_cast<long>(y) * g.padded_w + x) * kLanes<V>, sum));
          ++count;
        }
      }
      store(out, lane_mul(sum, lane_set(1.f / static_cast<float>(count), sum)));
    }
  }
}

template <class V>
void max_2x2_s2(const float* in, const PoolWindow& g, float* out) {
  const long row_step = static_cast<long>(g.padded_w) * kLanes<V>;
  for (int i = 0; i < g.out_h; ++i) {
    const float* r0 = in + 2 * i * row_step;
    const float* r1 = r0 + row_step;
    for (int j = 0; j < g.out_w; ++j, r0 += 2 * kLanes<V>, r1 += 2 * kLanes<V>, out += kLanes<V>) {
      V running = load(r0, V{});
      running = keep_max(running, load(r0 + kLanes<V>, running));
      running = keep_max(running, load(r1, running));
      running = keep_max(running, load(r1 + kLanes<V>, running));
      store(out, running);
    }
  }
}

// The maximum of the three rows at one column.
template <class V>
VORN_VECTOR_INLINE V column_max(const float* r0, const float* r1, const float* r2) {
  V running = load(r0, V{});
  running = keep_max(running, load(r1, running));
  return keep_max(running, load(r2, running));
}

// Neighbouring windows share a column: each output reads two new ones and
// keeps the last for the next.
template <class V>
void max_3x3_s2(const float* in, const PoolWindow& g, float* out) {
  const long row_step = static_cast<long>(g.padded_w) * kLanes<V>;
  for (int i = 0; i < g.out_h; ++i) {
    const float* r0 = in + 2 * i * row_step;
    const float* r1 = r0 + row_step;
    const float* r2 = r1 + row_step;
    V shared = column_max<V>(r0, r1, r2);
    for (int j = 0; j < g.out_w; ++j, out += kLanes<V>) {
      const long x = (2 * static_cast<long>(j) + 1) * kLanes<V>;
      const V middle = column_max<V>(r0 + x, r1 + x, r2 + x);
      const V last = column_max<V>(r0 + x + kLanes<V>, r1 + x + kLanes<V>, r2 + x + kLanes<V>);
      store(out, keep_max(keep_max(shared, middle), last));
      shared = last;
    }
  }
}

template <class V>
constexpr PoolPackKernels pack_kernels() {
  return {global_max<V>,          global_avg<V>, window_max<V>, window_avg_incl_pad<V>,
          window_avg_excl_pad<V>, max_2x2_s2<V>, max_3x3_s2<V>};
}

#if defined(__AVX__)
// Four outputs per step from eight values of each row: the row-wise maximum,
// then the greater of each adjacent pair; one output at a time for the rest.
void max_2x2_s2_unpacked(const float* in, const PoolWindow& g, float* out) {
  for (int i = 0; i < g.out_h; ++i) {
    const float* r0 = in + 2L * i * g.padded_w;
    const float* r1 = r0 + g.padded_w;
    int j = 0;
    for (; j + 4 <= g.out_w; j += 4, r0 += 8, r1 += 8, out += 4) {
      const __m256 rows = _mm256_max_ps(_mm256_loadu_ps(r1), _mm256_loadu_ps(r0));
      const __m256 even = _mm256_shuffle_ps(rows, rows, _MM_SHUFFLE(2, 0, 2, 0));
      const __m256 odd = _mm256_shuffle_ps(rows, rows, _MM_SHUFFLE(3, 1, 3, 1));
      const __m256 pairs = _mm256_max_ps(odd, even);
      _mm_storeu_ps(out, _mm_movelh_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1)));
    }
    for (; j < g.out_w; ++j, r0 += 2, r1 += 2, ++out) {
      float running = r0[0];
      if (r0[1] > running) running = r0[1];
      if (r1[0] > running) running = r1[0];
      if (r1[1] > running) running = r1[1];
      *out = running;
    }
  }
}

constexpr PoolLanes kPoolLanes = {pack_kernels<__m128>(), pack_kernels<__m256>(), max_2x2_s2_unpacked};
#else
constexpr PoolLanes kPoolLanes = {pack_kernels<__m128>(), {}, nullptr};
#endif

}  // namespace

const PoolLanes& pool_lanes() { return kPoolLanes; }

}  // namespace VORN_LEVEL
}  // namespace vorn
