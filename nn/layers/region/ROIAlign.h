// Average pooling of one box of a feature map into bins_w x bins_h bins per
// channel from bilinear samples on a regular grid in each bin, without
// rounding the box to cells. The box (input 1) is scaled by coord_scale;
// with half_pixel_offset it is shifted by -0.5 and may be empty or
// inverted, without it it is at least 1 x 1. Two ways to sample:
// - algorithm_version 0 clamps each bin to the map and samples it from the
//   clamped start with the full bin spacing (sample_grid per axis, or the
//   clamped extent rounded up); a bin outside the map gives 0. A sample
//   past the last row or column reads that row or column.
// - algorithm_version 1 samples the unclamped bin (sample_grid, or the bin
//   size rounded up, per axis); a sample beyond [-1, h] x [-1, w] counts 0
//   but still counts in the divisor.
// Output: (bins_w, bins_h, c) from the options' allocator.
//
// The generic class interpolates every sample inline as
// hy * (hx * f1 + lx * f2) + ly * (hx * f3 + lx * f4). The CPU forms build
// the samples of the box once as a table (ROIAlignTaps.h) and associate
// them otherwise; in version 1 they place a sample's x with a division by
// the grid where the generic class multiplies by its reciprocal, and the
// AVX2 form (which the AVX form runs too) divides the bin's sum by the
// count where the others multiply by its reciprocal. The forms may
// therefore differ from the generic class in the last bits.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

struct RegionBox;

class ROIAlign : public Layer {
 public:
  ROIAlign();

  // ids 0 bins_w (0), 1 bins_h (0), 2 coord_scale (1.0), 3 sample_grid (0:
  // from the bin size), 4 half_pixel_offset (0; any other value is true), 5
  // algorithm_version (0). kFailed with a message, the layer unchanged, for
  // a version other than 0 and 1.
  int load_param(const ParamDict& pd) override;

  // 0. kFailed with a message, before any value is read, for inputs that
  // are not two unpacked float32 tensors (input 0 not empty), a box of
  // fewer than four values, no output, a version other than 0 and 1, and a
  // box whose bins take more samples than kMaxRegionSamples; kEmptyTensor
  // when the output or the sample table cannot be made or has no bins.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int bins_w;
  int bins_h;
  float coord_scale;
  int sample_grid;
  bool half_pixel_offset;
  int algorithm_version;

 protected:
  // The checks and the output shared by every form's forward: kFailed,
  // kEmptyTensor or 0 with tops[0] made.
  int prepare_output(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                     RegionBox& box) const;
};

// The SSE2, AVX and AVX2 forms: the same forward over the sample table;
// the AVX form runs the AVX2 form's loop, so their results are the same.
template <CpuLevel L>
class LayerForm<ROIAlign, L> : virtual public ROIAlign {
 public:
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;
};

}  // namespace vorn
