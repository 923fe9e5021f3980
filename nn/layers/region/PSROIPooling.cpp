/*
 * Averages one box of a feature map over a grid of bins, where each bin reads an input channel of
 * its own. forward_multi gets the box from region_map_and_box, matches the channel count against
 * the loaded parameters and creates the output, and only then turns the box into map coordinates
 * and a bin size. pool_channel shares those values without changing them; it runs for one output
 * channel at a time and writes that channel alone.
 */
#include "nn/layers/region/PSROIPooling.h"

#include <algorithm>
#include <cmath>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/RegionInputs.h"

namespace vorn {

namespace {

// A rounded corner times the scale, formed in double and rounded to
// float32.
float psroi_corner(float v, float scale) {
  // Rounding happens in image pixels, before scaling, so the result can still lie between cells:
  // 100.5 rounds to 101 and at 0.0625 gives 6.3125.
  return static_cast<float>(static_cast<double>(std::round(v)) * static_cast<double>(scale));
}

}  // namespace

PSROIPooling::PSROIPooling() : bins_w(7), bins_h(7), coord_scale(0.0625f), output_channels(0) {
  single_io = false;
  can_run_in_place = false;
}

int PSROIPooling::load_param(const ParamDict& pd) {
  bins_w = pd.get_int(0, 7);
  bins_h = pd.get_int(1, 7);
  coord_scale = pd.get_float(2, 0.0625f);
  output_channels = pd.get_int(3, 0);
  return 0;
}

int PSROIPooling::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  RegionBox box;
  if (!region_map_and_box("PSROIPooling", bottoms, tops, box)) return kFailed;
  const Mat& map = bottoms[0];
  const long long channels = static_cast<long long>(bins_w) * bins_h * output_channels;
  // This equality keeps the source channel chosen below inside the map, since its largest value is
  // bins_w * bins_h * output_channels - 1.
  if (map.c != channels) {
    diagnostic("PSROIPooling feature map has %d channels, not %d x %d bins x %d output channels", map.c, bins_w, bins_h,
               output_channels);
    return kFailed;
  }
  Mat& out = tops[0];
  out.create(bins_w, bins_h, output_channels, map.elem_bytes, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  const float start_x = psroi_corner(box.x1, coord_scale);
  const float start_y = psroi_corner(box.y1, coord_scale);
  const float end_x = psroi_corner(box.x2 + 1.f, coord_scale);
  const float end_y = psroi_corner(box.y2 + 1.f, coord_scale);
  // max(v, 0.1) as written: a NaN size stays NaN, and its bins end up empty.
  const float box_w = std::max(end_x - start_x, 0.1f);
  const float box_h = std::max(end_y - start_y, 0.1f);
  // With scale 0.0625 and 7 bins, x1 = 16 and x2 = 79 give start 1, end 5 and a bin width of 4 /
  // 7, about 0.571.
  const float bin_w = box_w / static_cast<float>(bins_w);
  const float bin_h = box_h / static_cast<float>(bins_h);
  const int w = map.w;
  const int h = map.h;

  auto pool_channel = [&](int q) {
    float* o = reinterpret_cast<float*>(out.channel_data(q));
    for (int ph = 0; ph < bins_h; ++ph) {
      const int hstart = region_clamp_cell(std::floor(static_cast<float>(ph) * bin_h + start_y), h);
      const int hend = region_clamp_cell(std::ceil(static_cast<float>(ph + 1) * bin_h + start_y), h);
      for (int pw = 0; pw < bins_w; ++pw) {
        // Floor and ceil widen a bin to whole cells, so neighbours can share some: in that example
        // bin 0 covers cell 1 and bin 1 covers cells 1 and 2.
        const int wstart = region_clamp_cell(std::floor(static_cast<float>(pw) * bin_w + start_x), w);
        const int wend = region_clamp_cell(std::ceil(static_cast<float>(pw + 1) * bin_w + start_x), w);
        float* bin = o + static_cast<size_t>(ph) * bins_w + pw;
        // Leaving here also keeps the cell count that divides the sum above 0.
        if (hend <= hstart || wend <= wstart) {
          *bin = 0.f;
          continue;
        }
        // With 7 x 7 bins, q = 1, ph = 2 and pw = 3 read channel (7 + 2) * 7 + 3 = 66.
        const int source = (q * bins_h + ph) * bins_w + pw;
        const float* in = reinterpret_cast<const float*>(map.channel_data(source));
        float sum = 0.f;
        for (int y = hstart; y < hend; ++y) {
          const float* row = in + static_cast<size_t>(y) * w;
          for (int x = wstart; x < wend; ++x) sum += row[x];
        }
        *bin = sum / static_cast<float>((hend - hstart) * (wend - wstart));
      }
    }
  };
  parallel_run(output_channels, opt.thread_count, pool_channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(PSROIPooling, generic);

}  // namespace vorn
