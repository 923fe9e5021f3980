// Swish x / (1 + e^-x), x times its logistic function, in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Swish : public Layer {
 public:
  Swish();
  // Every value by the reference formula, in float: x / (expf(-x) + 1).
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// The CPU forms: vector groups by sigmoid_simd(x) * x (core/VectorMath.h):
// all of a packed channel; of an unpacked one the groups of 8 and then 4 the
// level has, the last 0 to 3 values as x / (1 + e^-x) in double.
template <CpuLevel L>
class LayerForm<Swish, L> : virtual public Swish {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
