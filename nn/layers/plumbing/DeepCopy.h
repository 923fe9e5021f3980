// A private copy of a tensor, on the default heap.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class DeepCopy : public Layer {
 public:
  DeepCopy();
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
