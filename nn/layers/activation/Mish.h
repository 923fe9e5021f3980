// Mish x * tanh(ln(1 + e^x)), in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Mish : public Layer {
 public:
  Mish();
  // Every value by the reference formula: the softplus in float (x above
  // 20, e^x below -20, else logf(expf(x) + 1)), then tanh and the product
  // in double, rounded once. Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// The CPU forms: vector groups by mish_simd (core/VectorMath.h): all of a
// packed channel; of an unpacked one the groups of 8 and then 4 the level
// has, the last 0 to 3 values all in double without thresholds.
template <CpuLevel L>
class LayerForm<Mish, L> : virtual public Mish {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
