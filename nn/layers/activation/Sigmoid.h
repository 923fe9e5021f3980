// The logistic function 1 / (1 + e^-x), in place.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Sigmoid : public Layer {
 public:
  Sigmoid();
  // Every value by the element formula: in double with the C library's
  // exp, rounded once. Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

// The CPU forms: vector groups by sigmoid_simd (core/VectorMath.h): all of
// a packed channel; of an unpacked one the groups of 8 and then 4 the level
// has, the last 0 to 3 values by the element formula.
template <CpuLevel L>
class LayerForm<Sigmoid, L> : virtual public Sigmoid {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
