// The binomial normal log likelihood log(1 + e^x), in place, in double:
// positive values as x + log(1 + e^-x), so the exponential never overflows.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class BNLL : public Layer {
 public:
  BNLL();
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
