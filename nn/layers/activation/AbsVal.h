// The absolute value, in place: a negative value's sign bit is cleared;
// -0 and NaN stay as they are.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class AbsVal : public Layer {
 public:
  AbsVal();
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
