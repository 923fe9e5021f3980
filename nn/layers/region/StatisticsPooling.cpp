/*
 * Reduces each channel to its mean and, if with_std is not zero, its standard deviation. The first
 * parallel pass stores the means at the front of the output, and the second reads them back from
 * there, so the passes cannot be merged or swapped.
 */
#include "nn/layers/region/StatisticsPooling.h"

#include <cmath>

#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/region/RegionInputs.h"

namespace vorn {

StatisticsPooling::StatisticsPooling() : with_std(0) {
  single_io = true;
  can_run_in_place = false;
}

int StatisticsPooling::load_param(const ParamDict& pd) {
  with_std = pd.get_int(0, 0);
  return 0;
}

int StatisticsPooling::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (!region_input_is_float32("StatisticsPooling", 0, bottom)) return kFailed;
  const int channels = bottom.c;
  // With 3 channels and with_std set, the means take elements 0 to 2 and the deviations 3 to 5.
  top.create(with_std != 0 ? 2 * channels : channels, bottom.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const size_t size = static_cast<size_t>(bottom.w) * bottom.h;
  const float inv_w = 1.f / static_cast<float>(bottom.w);
  const float inv_h = 1.f / static_cast<float>(bottom.h);
  float* out = static_cast<float*>(top.data);

  auto mean = [&](int q) {
    const float* x = reinterpret_cast<const float*>(bottom.channel_data(q));
    float sum = 0.f;
    // One call adds a whole channel in index order, so the split across threads does not affect
    // the rounding.
    for (size_t i = 0; i < size; ++i) sum += x[i];
    out[q] = (inv_w * sum) * inv_h;
  };
  parallel_run(channels, opt.thread_count, mean);
  if (with_std == 0) return 0;

  // After every mean is stored. Each step rounds once: the square of a
  // float32 difference is exact in double.
  auto deviation = [&](int q) {
    const float* x = reinterpret_cast<const float*>(bottom.channel_data(q));
    const float m = out[q];
    float s = 0.f;
    for (size_t i = 0; i < size; ++i) {
      // The difference is rounded to float32 before it is widened; subtracting in double would
      // change the last bits.
      const double d = static_cast<double>(x[i] - m);
      s = static_cast<float>(static_cast<double>(s) + d * d);
    }
    // For values 1 and 3 with w 2 and h 1, the mean is 2, s is 2, and the result is sqrt(0.5 * 2 *
    // 1) = 1.
    out[channels + q] = std::sqrt((inv_w * s) * inv_h);
  };
  parallel_run(channels, opt.thread_count, deviation);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(StatisticsPooling, generic);

}  // namespace vorn
