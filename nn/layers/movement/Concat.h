// Joins its inputs, in order, along one axis into one output.
// Axes by the inputs' ndims: 1-D always w; 2-D 0 h, 1 w; 3-D 0 c, 1 h, 2 w;
// a negative axis counts from the end. Four-dimensional inputs, an axis
// out of range, no inputs, or inputs that disagree on the extents not
// joined, on scalar width or (along an inner axis) on pack count give
// kFailed before anything is copied.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Concat : public Layer {
 public:
  Concat();
  // id 0: axis (default 0).
  int load_param(const ParamDict& pd) override;
  // Unpacked inputs of any element width.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;

  int axis;
};

// Packed forms for float32 tensors: the output along the outer axis is packed
// by 4 (SSE2) or by 8 or 4 (AVX, AVX2) when its scalar extent allows.
template <CpuLevel L>
class LayerForm<Concat, L> : virtual public Concat {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;
};

}  // namespace vorn
