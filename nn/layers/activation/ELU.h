// The exponential linear unit, in place: negative values become
// (e^x - 1) * negative_gain, in double; the rest stay.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class ELU : public Layer {
 public:
  ELU();
  // id 0: negative_gain (default 0.1).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float negative_gain;
};

}  // namespace vorn
