// Cuts one input along one axis into consecutive pieces, one output per
// piece. `slices` gives each output's extent in scalars; -233 is an equal
// share of what is left. Pieces may fall short of the input (its end then
// goes to no output) but never past it.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Slice : public Layer {
 public:
  Slice();
  // id 0: slices (int array), id 1: axis (default 0).
  int load_param(const ParamDict& pd) override;
  // Unpacked inputs of any element width.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;

  Mat slices;
  int axis;
};

// Packed forms for float32 tensors: each output along the outer axis is
// packed by 4 (SSE2) or by 8 or 4 (AVX, AVX2) when its extent allows.
template <CpuLevel L>
class LayerForm<Slice, L> : virtual public Slice {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;
};

}  // namespace vorn
