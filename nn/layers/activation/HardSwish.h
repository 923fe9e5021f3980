// The hard swish x * clamp(alpha*x + beta, 0, 1), in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class HardSwish : public Layer {
 public:
  HardSwish();
  // id 0: alpha (default 0.2), 1: beta (default 0.5); see load_hard_ramp
  // (HardSigmoid.h).
  int load_param(const ParamDict& pd) override;
  // Every value by the element path: 0 below lower_limit, x above
  // upper_limit, else (x*alpha + beta)*x. Float32 blobs; other scalars give
  // kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float alpha;
  float beta;
  float lower_limit;
  float upper_limit;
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
