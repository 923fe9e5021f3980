// The packed pooling kernels of the Pooling forms, one table per
// instruction-set level. Each kernel handles one packed channel: `in` is the
// channel (bordered for the windowed kernels), `out` the output channel, and
// each of the pack's lanes is pooled on its own, exactly as the generic
// kernels pool one unpacked channel, except that every average multiplies
// its sum by the float32 reciprocal of its count. The windows' sums run in
// tap order; maxima keep the running value unless a tap is greater.
//
// Plain declarations only: the kernels are compiled once per level
// (PoolLanes.cpp for SSE2, *.avx.cpp and *.avx2.cpp with their flags, which
// stay within AVX and give the same bits) and reached through these tables.
#pragma once

namespace vorn {

struct PoolWindow;

struct PoolPackKernels {
  // One value per lane from `size` elements: the first, then the greater of
  // it and each element; the sum times (1 / size).
  void (*global_max)(const float* in, long size, float* out);
  void (*global_avg)(const float* in, long size, float* out);
  void (*window_max)(const float* in, const PoolWindow& window, float* out);
  // The sum of all taps times (1 / tap_count).
  void (*window_avg_incl_pad)(const float* in, const PoolWindow& window, float* out);
  // The sum of the taps inside the window's bounds times (1 / their count).
  void (*window_avg_excl_pad)(const float* in, const PoolWindow& window, float* out);
  // 2 x 2 and 3 x 3 windows with stride 2, read through row cursors.
  void (*max_2x2_s2)(const float* in, const PoolWindow& window, float* out);
  void (*max_3x3_s2)(const float* in, const PoolWindow& window, float* out);
};

struct PoolLanes {
  PoolPackKernels pack4;
  // Null in the SSE2 table.
  PoolPackKernels pack8;
  // The unpacked 2 x 2 stride-2 maximum; null in the SSE2 table.
  void (*max_2x2_s2_unpacked)(const float* in, const PoolWindow& window, float* out);
};

// Functions rather than shared tables: a level file defines no data others
// could bind to.
namespace level_sse2 {
const PoolLanes& pool_lanes();
}  // namespace level_sse2

namespace level_avx {
const PoolLanes& pool_lanes();
}  // namespace level_avx

namespace level_avx2 {
const PoolLanes& pool_lanes();
}  // namespace level_avx2

}  // namespace vorn
