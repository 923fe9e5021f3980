// What the per-channel layers read off a blob before they touch it: the
// outer units they walk, the extent their weight arrays must cover, and the
// checks that refuse a blob their arrays or loops cannot serve. A refused
// blob gets one diagnostic line and stays as it was.
#pragma once

#include <cstddef>

#include "nn/layers/core/Mat.h"

namespace vorn {

// A blob seen as `count` runs of `length` floats, `stride` floats apart. Run
// k holds `length / pack` elements of `pack` lanes; lane l of run k belongs
// to unpacked outer index pack * k + l.
struct FloatRuns {
  float* first = nullptr;
  int count = 0;
  size_t stride = 0;
  size_t length = 0;
  int pack = 1;
};

// One run per outer index: element (ndims 1), row (2) or channel (3, 4).
FloatRuns outer_runs(const Mat& blob);
// One run per channel (a one- or two-dimensional blob is one channel).
FloatRuns channel_runs(const Mat& blob);

// The unpacked extent of the outer axis: w, h or c (by ndims) times the
// pack; 0 for ndims outside 1 to 4.
long long unpacked_outer_extent(const Mat& blob);

// The floats a tensor holds as a flat array (every extent times the pack),
// 0 when its scalars are not 4 bytes wide.
long long float_count(const Mat& m);

// True when the blob's scalars are float32; otherwise reports that `layer`
// takes float32 values.
bool check_float32(const char* layer, const Mat& blob);

// True when `available` values of the array `what` cover `needed` indexes;
// otherwise reports the shortfall.
bool check_covers(const char* layer, const char* what, long long available, long long needed);

}  // namespace vorn
