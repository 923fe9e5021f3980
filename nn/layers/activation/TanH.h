// The hyperbolic tangent, in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class TanH : public Layer {
 public:
  TanH();
  // Every value by the element formula: the C library's tanh in double,
  // rounded once. Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// The CPU forms: vector groups by tanh_simd (core/VectorMath.h), which is
// not odd: all of a packed channel; of an unpacked one the groups of 8 and
// then 4 the level has, the last 0 to 3 values by the element formula.
template <CpuLevel L>
class LayerForm<TanH, L> : virtual public TanH {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
