#include "nn/layers/region/ROIAlign.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/ROIAlignTaps.h"
#include "nn/layers/region/RegionInputs.h"

namespace vorn {

namespace {

// The box in map coordinates: its start corner and the size of one bin.
struct AlignFrame {
  float sx1;
  float sy1;
  float bin_w;
  float bin_h;
};

AlignFrame align_frame(const ROIAlign& layer, const RegionBox& box) {
  float sx1 = box.x1 * layer.coord_scale;
  float sy1 = box.y1 * layer.coord_scale;
  float sx2 = box.x2 * layer.coord_scale;
  float sy2 = box.y2 * layer.coord_scale;
  float box_w;
  float box_h;
  if (layer.half_pixel_offset) {
    sx1 -= 0.5f;
    sy1 -= 0.5f;
    sx2 -= 0.5f;
    sy2 -= 0.5f;
    box_w = sx2 - sx1;
    box_h = sy2 - sy1;
  } else {
    box_w = std::max(sx2 - sx1, 1.f);
    box_h = std::max(sy2 - sy1, 1.f);
  }
  return {sx1, sy1, box_w / static_cast<float>(layer.bins_w), box_h / static_cast<float>(layer.bins_h)};
}

// Samples along one axis of an extent: ceil(extent). An extent that is
// empty, negative or NaN has none (its bins output 0 whatever the count
// would be); a huge one stops at INT_MAX rather than convert undefinedly.
int align_grid(float extent) {
  const float whole = std::ceil(extent);
  if (!(whole > 0.f)) return 0;
  if (whole >= 2147483648.f) return INT_MAX;
  return static_cast<int>(whole);
}

// A version-0 bin: its limits clamped to the map, its grid, and whether
// anything of it lies on the map. A NaN limit leaves it empty.
struct ClampedBin {
  float hstart;
  float wstart;
  int gh;
  int gw;
  bool empty;
};

ClampedBin align_clamped_bin(const AlignFrame& f, int ph, int pw, int w, int h, int sample_grid) {
  auto clamp = [](float v, int limit) { return std::min(std::max(v, 0.f), static_cast<float>(limit)); };
  const float hstart = clamp(static_cast<float>(ph) * f.bin_h + f.sy1, h);
  const float hend = clamp(static_cast<float>(ph + 1) * f.bin_h + f.sy1, h);
  const float wstart = clamp(static_cast<float>(pw) * f.bin_w + f.sx1, w);
  const float wend = clamp(static_cast<float>(pw + 1) * f.bin_w + f.sx1, w);
  ClampedBin bin{hstart, wstart, 0, 0, !(hend > hstart && wend > wstart)};
  if (bin.empty) return bin;
  bin.gh = sample_grid > 0 ? sample_grid : align_grid(hend - hstart);
  bin.gw = sample_grid > 0 ? sample_grid : align_grid(wend - wstart);
  return bin;
}

// One axis of a bilinear sample: the low and high cell and their weights.
struct AxisTap {
  int low;
  int high;
  float low_weight;
  float high_weight;
};

// Version 0 (v >= 0 on a non-empty bin): a sample at or past the last cell
// reads the last cell alone. The low cell is clamped too, so that a sample
// the full bin spacing puts beyond the map's edge stays on the map.
AxisTap align_clamped_axis(float v, int limit) {
  AxisTap t;
  t.low = v < static_cast<float>(limit) ? static_cast<int>(v) : limit - 1;
  t.high = t.low + 1;
  if (t.high >= limit) {
    t.high = limit - 1;
    t.low_weight = 1.f;
    t.high_weight = 0.f;
    return t;
  }
  t.high_weight = v - static_cast<float>(t.low);
  t.low_weight = static_cast<float>(t.high) - v;
  return t;
}

// Version 1: false for a sample beyond [-1, limit] (or NaN), which counts
// 0; otherwise the taps of max(v, 0), the last cell alone from limit - 1 on.
bool align_bounded_axis(float v, int limit, AxisTap& t) {
  if (!(v >= -1.f && v <= static_cast<float>(limit))) return false;
  v = std::max(v, 0.f);
  t.low = static_cast<int>(v);
  if (t.low >= limit - 1) {
    t.low = t.high = limit - 1;
    v = static_cast<float>(t.low);
  } else {
    t.high = t.low + 1;
  }
  t.high_weight = v - static_cast<float>(t.low);
  t.low_weight = 1.f - t.high_weight;
  return true;
}

// The generic class's sample: the two rows interpolated along x, then
// weighted by row.
float align_interpolate(const float* channel, int w, const AxisTap& ty, const AxisTap& tx) {
  const float* low_row = channel + static_cast<size_t>(ty.low) * w;
  const float* high_row = channel + static_cast<size_t>(ty.high) * w;
  const float top = tx.low_weight * low_row[tx.low] + tx.high_weight * low_row[tx.high];
  const float bottom = tx.low_weight * high_row[tx.low] + tx.high_weight * high_row[tx.high];
  return ty.low_weight * top + ty.high_weight * bottom;
}

SampleTap align_tap(const AxisTap& ty, const AxisTap& tx, int w) {
  SampleTap tap;
  tap.position[0] = ty.low * w + tx.low;
  tap.position[1] = ty.low * w + tx.high;
  tap.position[2] = ty.high * w + tx.low;
  tap.position[3] = ty.high * w + tx.high;
  tap.weight[0] = ty.low_weight * tx.low_weight;
  tap.weight[1] = ty.low_weight * tx.high_weight;
  tap.weight[2] = ty.high_weight * tx.low_weight;
  tap.weight[3] = ty.high_weight * tx.high_weight;
  return tap;
}

// gh * gw samples of a bin, false when the count does not fit an int.
bool align_sample_count(int gh, int gw, int& samples) {
  const long long count = static_cast<long long>(gh) * gw;
  if (count > INT_MAX) return false;
  samples = static_cast<int>(count);
  return true;
}

// Version 1's grid: sample_grid, or the bin size rounded up.
void align_bounded_grid(const ROIAlign& layer, const AlignFrame& f, int& gh, int& gw) {
  gh = layer.sample_grid > 0 ? layer.sample_grid : align_grid(f.bin_h);
  gw = layer.sample_grid > 0 ? layer.sample_grid : align_grid(f.bin_w);
}

// The samples of every version-0 bin in bin order; a bin's sum is divided
// by its gh * gw.
bool build_sample_taps_clamped(const ROIAlign& layer, const AlignFrame& f, int w, int h, std::vector<SampleTap>& taps,
                               std::vector<TapBin>& bins) {
  for (int ph = 0; ph < layer.bins_h; ++ph) {
    for (int pw = 0; pw < layer.bins_w; ++pw) {
      const ClampedBin bin = align_clamped_bin(f, ph, pw, w, h, layer.sample_grid);
      int samples = 0;
      if (!bin.empty && !align_sample_count(bin.gh, bin.gw, samples)) return false;
      bins.push_back({samples, static_cast<float>(samples)});
      if (samples == 0) continue;
      const float step_y = 1.f / static_cast<float>(bin.gh);
      const float step_x = 1.f / static_cast<float>(bin.gw);
      for (int iy = 0; iy < bin.gh; ++iy) {
        const float y = (static_cast<float>(iy) + 0.5f) * f.bin_h * step_y + bin.hstart;
        const AxisTap ty = align_clamped_axis(y, h);
        for (int ix = 0; ix < bin.gw; ++ix) {
          const float x = (static_cast<float>(ix) + 0.5f) * f.bin_w * step_x + bin.wstart;
          taps.push_back(align_tap(ty, align_clamped_axis(x, w), w));
        }
      }
    }
  }
  return true;
}

// The samples of every version-1 bin, a zero entry for each sample off the
// map; a bin's sum is averaged over max(gh * gw, 1). The sample's x divides
// by the grid (the generic class multiplies by its reciprocal).
bool build_sample_taps_bounded(const ROIAlign& layer, const AlignFrame& f, int w, int h, std::vector<SampleTap>& taps,
                               std::vector<TapBin>& bins) {
  int gh = 0;
  int gw = 0;
  align_bounded_grid(layer, f, gh, gw);
  int samples = 0;
  if (!align_sample_count(gh, gw, samples)) return false;
  const float count = static_cast<float>(std::max(samples, 1));
  const float step_y = 1.f / static_cast<float>(gh);
  const SampleTap zero{};
  for (int ph = 0; ph < layer.bins_h; ++ph) {
    const float bin_y = static_cast<float>(ph) * f.bin_h + f.sy1;
    for (int pw = 0; pw < layer.bins_w; ++pw) {
      const float bin_x = static_cast<float>(pw) * f.bin_w + f.sx1;
      bins.push_back({samples, count});
      for (int iy = 0; iy < gh; ++iy) {
        const float y = bin_y + (static_cast<float>(iy) + 0.5f) * f.bin_h * step_y;
        AxisTap ty;
        const bool row_on_map = align_bounded_axis(y, h, ty);
        for (int ix = 0; ix < gw; ++ix) {
          const float x = bin_x + (static_cast<float>(ix) + 0.5f) * f.bin_w / static_cast<float>(gw);
          AxisTap tx;
          const bool on_map = align_bounded_axis(x, w, tx) && row_on_map;
          taps.push_back(on_map ? align_tap(ty, tx, w) : zero);
        }
      }
    }
  }
  return true;
}

bool align_version_known(int version) { return version == 0 || version == 1; }

// Whether the box's samples over all its bins (a bin without samples counts
// one) stay within kMaxRegionSamples; a message when not. Past it a huge
// sample_grid or box would take hours of sampling or gigabytes of taps.
bool align_samples_fit(const ROIAlign& layer, const AlignFrame& f, int w, int h) {
  const long long bins = static_cast<long long>(std::max(layer.bins_w, 0)) * std::max(layer.bins_h, 0);
  long long total = bins;
  if (bins <= kMaxRegionSamples && layer.algorithm_version == 0) {
    total = 0;
    for (int ph = 0; ph < layer.bins_h && total <= kMaxRegionSamples; ++ph) {
      for (int pw = 0; pw < layer.bins_w && total <= kMaxRegionSamples; ++pw) {
        const ClampedBin bin = align_clamped_bin(f, ph, pw, w, h, layer.sample_grid);
        total += bin.empty ? 1 : std::max(static_cast<long long>(bin.gh) * bin.gw, 1LL);
      }
    }
  } else if (bins <= kMaxRegionSamples) {
    int gh = 0;
    int gw = 0;
    align_bounded_grid(layer, f, gh, gw);
    const long long per_bin = std::max(static_cast<long long>(gh) * gw, 1LL);
    total = per_bin > kMaxRegionSamples ? per_bin : bins * per_bin;
  }
  if (total <= kMaxRegionSamples) return true;
  diagnostic("ROIAlign: %d x %d bins with sample_grid %d take %lld samples for this box, past the %lld allowed",
             layer.bins_w, layer.bins_h, layer.sample_grid, total, static_cast<long long>(kMaxRegionSamples));
  return false;
}

}  // namespace

ROIAlign::ROIAlign()
    : bins_w(0), bins_h(0), coord_scale(1.f), sample_grid(0), half_pixel_offset(false), algorithm_version(0) {}

int ROIAlign::load_param(const ParamDict& pd) {
  const int version = pd.get_int(5, 0);
  if (!align_version_known(version)) {
    diagnostic("ROIAlign algorithm_version %d is neither 0 (clamped bins) nor 1 (bounded sampling)", version);
    return kFailed;
  }
  bins_w = pd.get_int(0, 0);
  bins_h = pd.get_int(1, 0);
  coord_scale = pd.get_float(2, 1.f);
  sample_grid = pd.get_int(3, 0);
  half_pixel_offset = pd.get_int(4, 0) != 0;
  algorithm_version = version;
  return 0;
}

int ROIAlign::prepare_output(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                             RegionBox& box) const {
  if (!align_version_known(algorithm_version)) {
    diagnostic("ROIAlign algorithm_version %d is neither 0 (clamped bins) nor 1 (bounded sampling)", algorithm_version);
    return kFailed;
  }
  if (!region_map_and_box("ROIAlign", bottoms, tops, box)) return kFailed;
  const Mat& map = bottoms[0];
  if (!align_samples_fit(*this, align_frame(*this, box), map.w, map.h)) return kFailed;
  tops[0].create(bins_w, bins_h, map.c, map.elem_bytes, opt.tensor_allocator);
  return tops[0].is_empty() ? kEmptyTensor : 0;
}

int ROIAlign::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  RegionBox box;
  const int prepared = prepare_output(bottoms, tops, opt, box);
  if (prepared != 0) return prepared;
  const Mat& map = bottoms[0];
  const Mat& out = tops[0];
  const AlignFrame f = align_frame(*this, box);
  const int w = map.w;
  const int h = map.h;

  auto clamped_channel = [&](int q) {
    const float* in = reinterpret_cast<const float*>(map.channel_data(q));
    float* o = reinterpret_cast<float*>(out.channel_data(q));
    for (int ph = 0; ph < bins_h; ++ph) {
      for (int pw = 0; pw < bins_w; ++pw, ++o) {
        const ClampedBin bin = align_clamped_bin(f, ph, pw, w, h, sample_grid);
        if (bin.empty) {
          *o = 0.f;
          continue;
        }
        const float step_y = 1.f / static_cast<float>(bin.gh);
        const float step_x = 1.f / static_cast<float>(bin.gw);
        float sum = 0.f;
        for (int iy = 0; iy < bin.gh; ++iy) {
          const float y = (static_cast<float>(iy) + 0.5f) * f.bin_h * step_y + bin.hstart;
          const AxisTap ty = align_clamped_axis(y, h);
          for (int ix = 0; ix < bin.gw; ++ix) {
            const float x = (static_cast<float>(ix) + 0.5f) * f.bin_w * step_x + bin.wstart;
            sum += align_interpolate(in, w, ty, align_clamped_axis(x, w));
          }
        }
        *o = sum / static_cast<float>(static_cast<long long>(bin.gh) * bin.gw);
      }
    }
  };

  int gh = 0;
  int gw = 0;
  align_bounded_grid(*this, f, gh, gw);
  const float reciprocal = 1.f / static_cast<float>(std::max(static_cast<long long>(gh) * gw, 1LL));
  auto bounded_channel = [&](int q) {
    const float* in = reinterpret_cast<const float*>(map.channel_data(q));
    float* o = reinterpret_cast<float*>(out.channel_data(q));
    const float step_y = 1.f / static_cast<float>(gh);
    const float step_x = 1.f / static_cast<float>(gw);
    for (int ph = 0; ph < bins_h; ++ph) {
      const float bin_y = static_cast<float>(ph) * f.bin_h + f.sy1;
      for (int pw = 0; pw < bins_w; ++pw, ++o) {
        const float bin_x = static_cast<float>(pw) * f.bin_w + f.sx1;
        float sum = 0.f;
        for (int iy = 0; iy < gh; ++iy) {
          const float y = bin_y + (static_cast<float>(iy) + 0.5f) * f.bin_h * step_y;
          AxisTap ty;
          if (!align_bounded_axis(y, h, ty)) continue;
          for (int ix = 0; ix < gw; ++ix) {
            const float x = bin_x + (static_cast<float>(ix) + 0.5f) * f.bin_w * step_x;
            AxisTap tx;
            if (align_bounded_axis(x, w, tx)) sum += align_interpolate(in, w, ty, tx);
          }
        }
        *o = sum * reciprocal;
      }
    }
  };

  if (algorithm_version == 0)
    parallel_run(map.c, opt.thread_count, clamped_channel);
  else
    parallel_run(map.c, opt.thread_count, bounded_channel);
  return 0;
}

template <CpuLevel L>
int LayerForm<ROIAlign, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                          const RunOptions& opt) const {
  RegionBox box;
  const int prepared = prepare_output(bottoms, tops, opt, box);
  if (prepared != 0) return prepared;
  const Mat& map = bottoms[0];
  const Mat& out = tops[0];
  const AlignFrame f = align_frame(*this, box);

  // The table of the box, built once before the channels read it.
  std::vector<SampleTap> taps;
  std::vector<TapBin> bins;
  TapAverage average = TapAverage::divide;
  try {
    bins.reserve(static_cast<size_t>(bins_w) * bins_h);
    bool built;
    if (algorithm_version == 0) {
      built = build_sample_taps_clamped(*this, f, map.w, map.h, taps, bins);
    } else {
      built = build_sample_taps_bounded(*this, f, map.w, map.h, taps, bins);
      if (L == CpuLevel::sse2) average = TapAverage::multiply_reciprocal;
    }
    if (!built) {
      diagnostic("ROIAlign: a bin of this box takes more samples than its table can count");
      return kFailed;
    }
  } catch (const std::bad_alloc&) {
    return kEmptyTensor;
  }

  const int bin_count = static_cast<int>(bins.size());
  auto channel = [&](int q) {
    const float* in = reinterpret_cast<const float*>(map.channel_data(q));
    float* o = reinterpret_cast<float*>(out.channel_data(q));
    if constexpr (L == CpuLevel::sse2)
      roi_align_sum_taps_paired(in, taps.data(), bins.data(), bin_count, average, o);
    else if constexpr (L == CpuLevel::avx)
      level_avx::roi_align_sum_taps_chained(in, taps.data(), bins.data(), bin_count, average, o);
    else
      level_avx2::roi_align_sum_taps_chained(in, taps.data(), bins.data(), bin_count, average, o);
  };
  parallel_run(map.c, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(ROIAlign, cpu_forms);

}  // namespace vorn
