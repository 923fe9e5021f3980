// Folds two or more blobs of one shape into one, element by element and in
// input order: their product, their sum (weighted per input when the
// coefficient array is not empty) or their maximum.
//
// The generic class combines unpacked blobs; its CPU forms take blobs packed
// by 4 (and by 8 on AVX and AVX2) as well. Unpacked maximum keeps the
// earlier value on NaN and equal values, packed maximum the later one. Only
// the AVX2 form's weighted sum of 8-float elements fuses each multiply with
// its add (one rounding), so its last bit may differ from the others'.
#pragma once

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Eltwise : public Layer {
 public:
  enum Operation { kProduct = 0, kSum = 1, kMax = 2 };

  Eltwise();
  // id 0: operation, 1: coefficients (float array). kFailed with a message
  // for a code outside 0..2: the network would otherwise hand on an
  // unwritten output.
  int load_param(const ParamDict& pd) override;
  // kFailed with a message, before the output is made, for fewer than two
  // inputs, an input whose shape or pack differs from the first's, inputs
  // that are not float32, and fewer coefficients than inputs: each would
  // be read past its end.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int operation;
  Mat coefficients;

 protected:
  int fold(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt, CpuLevel level) const;
};

template <CpuLevel L>
class LayerForm<Eltwise, L> : virtual public Eltwise {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;
};

}  // namespace vorn
