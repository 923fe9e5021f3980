// Mat::subtract_mean_and_scale: the per-channel normalisation of an input
// image, one run of the Scale or Bias layer so that the arithmetic is the
// layer's at every CPU level.
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

void Mat::subtract_mean_and_scale(const float* mean_values, const float* norm_values) {
  if (mean_values == nullptr && norm_values == nullptr) return;
  // The weights on the aligned heap; a failed allocation leaves them empty,
  // which the layer's load refuses, so nothing runs.
  Mat weights[2];
  ParamDict pd;
  pd.set_int(0, c);
  int row = LayerType::Scale;
  if (norm_values == nullptr) {
    row = LayerType::Bias;
    weights[0].create(c, 4u, nullptr);
    float* bias = static_cast<float*>(weights[0].data);
    if (bias != nullptr)
      for (int q = 0; q < c; ++q) bias[q] = -mean_values[q];
  } else {
    weights[0].create(c, 4u, nullptr);
    float* scale = static_cast<float*>(weights[0].data);
    if (scale != nullptr)
      for (int q = 0; q < c; ++q) scale[q] = norm_values[q];
    if (mean_values != nullptr) {
      pd.set_int(1, 1);
      weights[1].create(c, 4u, nullptr);
      float* bias = static_cast<float*>(weights[1].data);
      if (bias != nullptr)
        for (int q = 0; q < c; ++q) bias[q] = -(mean_values[q] * norm_values[q]);
    }
  }
  RunOptions opt;
  opt.thread_count = 1;
  run_layer_once_in_place(row, pd, weights, *this, opt);
}

}  // namespace vorn
