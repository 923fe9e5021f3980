// Per-channel statistics of a feature map: the mean of each channel's
// w x h values and, with with_std, the population standard deviation
// around that float32 mean. Output: a one-dimensional tensor of c means,
// followed by c deviations with with_std (all means first), from the
// options' allocator.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class StatisticsPooling : public Layer {
 public:
  StatisticsPooling();

  // id 0 with_std (0); 0.
  int load_param(const ParamDict& pd) override;

  // 0; kFailed with a message for an input that is not unpacked float32;
  // kEmptyTensor when the output cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int with_std;
};

}  // namespace vorn
