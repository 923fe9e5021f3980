// The hard sigmoid r(x) = clamp(alpha*x + beta, 0, 1), in place.
#pragma once

#include "nn/layers/activation/HardRamp.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class HardSigmoid : public HardRamp {
 public:
  HardSigmoid();
  // Every value by the element path: 0 below lower_limit, 1 above
  // upper_limit, else x*alpha + beta (two roundings). Float32 blobs; other
  // scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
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

}  // namespace vorn
