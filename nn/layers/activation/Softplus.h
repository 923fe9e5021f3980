// log(e^x + 1), in place, in double without a split: above about 709.78
// the exponential overflows and the result is +infinity.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Softplus : public Layer {
 public:
  Softplus();
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
