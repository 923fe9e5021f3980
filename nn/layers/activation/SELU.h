// The scaled exponential linear unit, in place: negative values become
// (e^x - 1) * g in double, g = output_gain * negative_gain in float; the rest
// x * output_gain in float.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class SELU : public Layer {
 public:
  SELU();
  // id 0: negative_gain (default 1.67326319), 1: output_gain (default
  // 1.05070102).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float negative_gain;
  float output_gain;
};

}  // namespace vorn
