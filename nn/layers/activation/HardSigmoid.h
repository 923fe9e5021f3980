// The hard sigmoid r(x) = clamp(alpha*x + beta, 0, 1), in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class HardSigmoid : public Layer {
 public:
  HardSigmoid();
  // id 0: alpha (default 0.2), 1: beta (default 0.5); see load_hard_ramp.
  int load_param(const ParamDict& pd) override;
  // Every value by the element path: 0 below lower_limit, 1 above
  // upper_limit, else x*alpha + beta (two roundings). Float32 blobs; other
  // scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float alpha;
  float beta;
  float lower_limit;  // -(1/alpha)*beta
  float upper_limit;  // lower_limit + 1/alpha
};

// The CPU forms: vector groups clamp min(max(alpha*x + beta, 0), 1), so NaN
// gives 0 there. Packed by 4: groups of 4; packed by 8 (AVX levels): groups
// of 8; unpacked: on SSE2 the element path, on the AVX levels groups of 8
// and the last 0 to 7 values by the element path. The AVX2 form's 8-lane
// groups fuse alpha*x + beta (one rounding).
template <CpuLevel L>
class LayerForm<HardSigmoid, L> : virtual public HardSigmoid {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// HardSigmoid's and HardSwish's parameters: alpha and beta, and the limits
// in float in this order: inv = 1/alpha, lower = -(inv*beta), upper = lower +
// inv. The element path compares with the limits and the vector path clamps,
// which agree only for a rising ramp with finite limits: an alpha that is
// not above 0, or limits that are not finite, give kFailed with a message
// naming `layer`.
int load_hard_ramp(const ParamDict& pd, const char* layer, float& alpha, float& beta, float& lower_limit,
                   float& upper_limit);

}  // namespace vorn
