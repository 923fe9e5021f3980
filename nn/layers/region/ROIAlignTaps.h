// The sample loops of ROIAlign's CPU forms. A form builds one table of
// bilinear samples per box, bin by bin (bin row, bin column, sample row,
// sample column), and every channel walks it, adding each sample's
// w1 * f1 + w2 * f2 + w3 * f3 + w4 * f4 to its bin's float32 sum in table
// order. The forms differ in how they associate those four products (each
// loop says how) and so may differ in the last bits. Plain declarations
// only: the AVX and AVX2 builds live in the level files
// (ROIAlignTapLoops.avx.cpp, built again as ROIAlignTapLoops.avx2.cpp).
#pragma once

#include <cstdint>

namespace vorn {

// One bilinear sample: four element positions inside a channel, (y_low,
// x_low), (y_low, x_high), (y_high, x_low), (y_high, x_high), each as
// row * w + column, and their weights w1..w4. A sample that contributes
// nothing has positions 0 and weights 0.
struct SampleTap {
  int32_t position[4];
  float weight[4];
};

// One bin of the table: the number of its samples (the next entries) and
// the divisor of their sum. A bin without samples outputs 0.
struct TapBin {
  int samples;
  float divisor;
};

// How a bin's sum becomes its value: sum / divisor, or sum * (1 / divisor)
// with the reciprocal formed in float32.
enum class TapAverage { divide, multiply_reciprocal };

// SSE2 form: each sample as (w4 * f4 + w3 * f3) + (w2 * f2 + w1 * f1).
// `out` receives one value per bin.
void roi_align_sum_taps_paired(const float* channel, const SampleTap* taps, const TapBin* bins, int bin_count,
                               TapAverage average, float* out);

// The AVX2 form's loop, which the AVX form runs too: each sample as
// ((w2 * f2 + w1 * f1) + w3 * f3) + w4 * f4, no fused multiply-add and no
// instruction beyond AVX, so both builds give the same bits.
namespace level_avx {
void roi_align_sum_taps_chained(const float* channel, const SampleTap* taps, const TapBin* bins, int bin_count,
                                TapAverage average, float* out);
}  // namespace level_avx

namespace level_avx2 {
void roi_align_sum_taps_chained(const float* channel, const SampleTap* taps, const TapBin* bins, int bin_count,
                                TapAverage average, float* out);
}  // namespace level_avx2

}  // namespace vorn
