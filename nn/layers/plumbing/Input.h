// Marks a network input. The caller stores the tensor with
// Extractor::input; the layer itself never changes anything.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Input : public Layer {
 public:
  Input();
  // ids 0, 1, 11, 2: the declared w, h, d, c (default 0), kept but unused.
  int load_param(const ParamDict& pd) override;
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int w;
  int h;
  int d;
  int c;
};

}  // namespace vorn
