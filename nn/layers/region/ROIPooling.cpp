/*
 * Takes the largest value under each bin of one box, channel by channel. forward_multi has
 * region_map_and_box check the inputs and read the box, makes the output, and fixes the box in
 * whole cells once. The lambda given to parallel_run then pools one channel per call, reading the
 * shared box values and writing only its own output channel.
 */
#include "nn/layers/region/ROIPooling.h"

#include <algorithm>
#include <cmath>

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/RegionInputs.h"

namespace vorn {

namespace {

// A bin's cell range start + floor(lo) .. start + ceil(hi), clamped to
// 0..limit.
int roi_pool_cell(long long start, float offset, int limit) {
  const long long cell = start + region_round(offset);
  // Clamping comes before narrowing to int, so a far-off cell cannot wrap. The result may equal
  // limit because it also serves as an exclusive end.
  return static_cast<int>(std::min(std::max(cell, 0LL), static_cast<long long>(limit)));
}

}  // namespace

ROIPooling::ROIPooling() : bins_w(0), bins_h(0), coord_scale(1.f) {}

int ROIPooling::load_param(const ParamDict& pd) {
  bins_w = pd.get_int(0, 0);
  bins_h = pd.get_int(1, 0);
  coord_scale = pd.get_float(2, 1.f);
  return 0;
}

int ROIPooling::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  RegionBox box;
  if (!region_map_and_box("ROIPooling", bottoms, tops, box)) return kFailed;
  const Mat& map = bottoms[0];
  Mat& out = tops[0];
  out.create(bins_w, bins_h, map.c, map.elem_bytes, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  const long long bx1 = region_round(box.x1 * coord_scale);
  const long long by1 = region_round(box.y1 * coord_scale);
  const long long bx2 = region_round(box.x2 * coord_scale);
  const long long by2 = region_round(box.y2 * coord_scale);
  // Both corner cells count: rounded corners 2 and 5 cover 4 cells. An inverted box is raised to 1
  // cell.
  const long long box_w = std::max(bx2 - bx1 + 1, 1LL);
  const long long box_h = std::max(by2 - by1 + 1, 1LL);
  // Divides in float32, so bins may be fractional: 5 cells in 2 bins give 2.5, and the bins span
  // offsets 0 to 3 and 2 to 5.
  const float bin_w = static_cast<float>(box_w) / static_cast<float>(bins_w);
  const float bin_h = static_cast<float>(box_h) / static_cast<float>(bins_h);
  const int w = map.w;
  const int h = map.h;

  auto pool_channel = [&](int q) {
    const float* in = reinterpret_cast<const float*>(map.channel_data(q));
    float* o = reinterpret_cast<float*>(out.channel_data(q));
    for (int ph = 0; ph < bins_h; ++ph) {
      // floor and ceil of whole float32 products are whole: rounding them
      // converts them exactly.
      const int hstart = roi_pool_cell(by1, std::floor(static_cast<float>(ph) * bin_h), h);
      const int hend = roi_pool_cell(by1, std::ceil(static_cast<float>(ph + 1) * bin_h), h);
      for (int pw = 0; pw < bins_w; ++pw) {
        const int wstart = roi_pool_cell(bx1, std::floor(static_cast<float>(pw) * bin_w), w);
        const int wend = roi_pool_cell(bx1, std::ceil(static_cast<float>(pw + 1) * bin_w), w);
        float* bin = o + static_cast<size_t>(ph) * bins_w + pw;
        // A bin outside the map has both ends clamped to the same edge. This must be tested before
        // the read below, where hstart could equal h.
        if (hend <= hstart || wend <= wstart) {
          *bin = 0.f;
          continue;
        }
        // Starting from a cell of the bin, not from 0, keeps the maximum of an all-negative bin
        // negative.
        float m = in[static_cast<size_t>(hstart) * w + wstart];
        for (int y = hstart; y < hend; ++y) {
          const float* row = in + static_cast<size_t>(y) * w;
          // A comparison with NaN is false and takes row[x], so a NaN in m is replaced by the next
          // cell read.
          for (int x = wstart; x < wend; ++x) m = m > row[x] ? m : row[x];
        }
        *bin = m;
      }
    }
  };
  parallel_run(map.c, opt.thread_count, pool_channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(ROIPooling, generic);

}  // namespace vorn
