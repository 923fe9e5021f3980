/*
 * Works out how much border a convolution needs and then adds it. The conv_border functions read
 * the pads in a fixed order: a positive pad makes them explicit amounts, a shared same-size marker
 * has the amounts computed from size, extent and stride, and anything else leaves the border at
 * zero. pad_for_convolution takes the resulting ConvBorder and either shares the input or runs a
 * Padding layer under a size limit. Nothing is kept between calls.
 */
#include "nn/layers/core/ConvBorder.h"

#include <algorithm>
#include <cstdint>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

namespace {

constexpr int kSameSizeEndLast = -233;
constexpr int kSameSizeEndFirst = -234;

bool all_equal(int value, const int* pads, int count) {
  for (int i = 0; i < count; ++i)
    if (pads[i] != value) return false;
  return true;
}

bool any_positive(const int* pads, int count) {
  for (int i = 0; i < count; ++i)
    if (pads[i] > 0) return true;
  return false;
}

// Splits a same-size total: the larger half at the end for -233, at the
// start for -234. A negative total counts as 0.
void split_total(int total, bool end_last, int& start, int& end) {
  // The clamp comes first so that neither side can go negative. A total of 3 splits into 1 and 2
  // with end_last, otherwise into 2 and 1.
  if (total < 0) total = 0;
  start = end_last ? total / 2 : total - total / 2;
  end = total - start;
}

}  // namespace

// Pads just enough for ceil(size / stride) window positions. With extent 3 and stride 2, size 8
// gives 2 - 7 % 2 = 1 and size 7 gives 2 - 6 % 2 = 2; both make 4 outputs. The stride must not be
// 0.
int same_size_total(int size, int extent, int stride) { return extent - 1 - (size - 1) % stride; }

ConvBorder conv_border(int w, int h, int extent_x, int extent_y, int stride_x, int stride_y, int pad_left,
                       int pad_right, int pad_top, int pad_bottom) {
  ConvBorder border;
  const int pads[4] = {pad_left, pad_right, pad_top, pad_bottom};
  // One positive pad is enough to take all four literally, so this test has to come before the
  // marker tests.
  if (any_positive(pads, 4)) {
    // As given: the padding refuses a negative amount beside a positive one.
    border.left = pad_left;
    border.right = pad_right;
    border.top = pad_top;
    border.bottom = pad_bottom;
    return border;
  }
  const bool end_last = all_equal(kSameSizeEndLast, pads, 4);
  // All-zero pads end here, as do markers that differ between sides: both give no border.
  if (!end_last && !all_equal(kSameSizeEndFirst, pads, 4)) return border;
  const int wpad = same_size_total(w, extent_x, stride_x);
  const int hpad = same_size_total(h, extent_y, stride_y);
  // Returns only when neither axis needs cells. If one total is positive and the other negative,
  // split_total turns the negative one into 0.
  if (wpad <= 0 && hpad <= 0) return border;
  split_total(wpad, end_last, border.left, border.right);
  split_total(hpad, end_last, border.top, border.bottom);
  return border;
}

ConvBorder conv_border_1d(int w, int extent, int stride, int pad_left, int pad_right) {
  ConvBorder border;
  const int pads[2] = {pad_left, pad_right};
  if (any_positive(pads, 2)) {
    border.left = pad_left;
    border.right = pad_right;
    return border;
  }
  const bool end_last = all_equal(kSameSizeEndLast, pads, 2);
  if (!end_last && !all_equal(kSameSizeEndFirst, pads, 2)) return border;
  split_total(same_size_total(w, extent, stride), end_last, border.left, border.right);
  return border;
}

ConvBorder conv_border_3d(const VolumeGeometry& g, const int pads[6]) {
  ConvBorder border;
  if (any_positive(pads, 6)) {
    border.left = pads[0];
    border.right = pads[1];
    border.top = pads[2];
    border.bottom = pads[3];
    border.front = pads[4];
    border.behind = pads[5];
    return border;
  }
  const bool end_last = all_equal(kSameSizeEndLast, pads, 6);
  if (!end_last && !all_equal(kSameSizeEndFirst, pads, 6)) return border;
  const int wpad = same_size_total(g.w, g.extent_x, g.stride_x);
  const int hpad = same_size_total(g.h, g.extent_y, g.stride_y);
  const int dpad = same_size_total(g.d, g.extent_z, g.stride_z);
  if (wpad <= 0 && hpad <= 0 && dpad <= 0) return border;
  split_total(wpad, end_last, border.left, border.right);
  split_total(hpad, end_last, border.top, border.bottom);
  split_total(dpad, end_last, border.front, border.behind);
  return border;
}

void pad_for_convolution(const Mat& bottom, Mat& padded, const ConvBorder& border, float fill, const RunOptions& opt) {
  if (border.none()) {
    padded = bottom;
    return;
  }
  // Pads may not grow a small plane into gigabytes of border.
  const int64_t plane = int64_t{bottom.w} * bottom.h * (bottom.ndims == 4 ? bottom.d : 1);
  // Each extent is widened to 64 bits before its borders are added, so neither the sums nor the
  // product wrap at 32 bits.
  const int64_t padded_plane = (int64_t{bottom.w} + border.left + border.right) *
                               (int64_t{bottom.h} + border.top + border.bottom) *
                               (bottom.ndims == 4 ? int64_t{bottom.d} + border.front + border.behind : 1);
  // An input plane already above the limit is measured against its own size, so any growth of it
  // is refused.
  if (padded_plane > std::max(plane, kMaxPaddedPlane)) {
    diagnostic(
        "padding a %d x %d x %d blob by %d, %d, %d, %d, %d, %d makes a plane of %lld values, past the %lld allowed",
        bottom.w, bottom.h, bottom.d, border.left, border.right, border.top, border.bottom, border.front, border.behind,
        static_cast<long long>(padded_plane), static_cast<long long>(kMaxPaddedPlane));
    // The function returns nothing, so an empty `padded` is how the caller learns of the refusal.
    padded.release();
    return;
  }
  ParamDict pd;
  pd.set_int(0, border.top);
  pd.set_int(1, border.bottom);
  pd.set_int(2, border.left);
  pd.set_int(3, border.right);
  pd.set_int(4, 0);
  pd.set_float(5, fill);
  // The depth amounts are set only when there are some; a flat border leaves parameters 7 and 8
  // unset.
  if (border.front != 0 || border.behind != 0) {
    pd.set_int(7, border.front);
    pd.set_int(8, border.behind);
  }
  // The options are const and shared with the caller, so the allocator is swapped in a copy. The
  // padded tensor then comes from scratch storage.
  RunOptions scratch_opt = opt;
  scratch_opt.tensor_allocator = opt.scratch_allocator;
  run_layer_once(LayerType::Padding, pd, nullptr, bottom, padded, scratch_opt);
}

}  // namespace vorn
