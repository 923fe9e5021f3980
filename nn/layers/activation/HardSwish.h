// The hard swish x * clamp(alpha*x + beta, 0, 1), in place.
#pragma once

#include "nn/layers/activation/HardRamp.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class HardSwish : public HardRamp {
 public:
  HardSwish();
  // Every value by the element path: 0 below lower_limit, x above
  // upper_limit, else (x*alpha + beta)*x. Float32 blobs; other scalars give
  // kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// The CPU forms, with HardSigmoid's groups: min(max(alpha*x + beta, 0), 1)*x
// in vector groups (-0 below the ramp for a negative x), the element path
// for the rest; fused in the AVX2 form's 8-lane groups.
template <CpuLevel L>
class LayerForm<HardSwish, L> : virtual public HardSwish {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
