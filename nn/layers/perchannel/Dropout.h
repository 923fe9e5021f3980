// Dropout at inference: every value of the blob is multiplied in place by
// inference_scale, and nothing happens at all when it is exactly 1.0 (NaN is
// not). All w * h * d values of every channel, in every form.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Dropout : public Layer {
 public:
  Dropout();
  // id 0: inference_scale (float, default 1.0).
  int load_param(const ParamDict& pd) override;
  // kFailed, the blob unchanged, for a blob that is not float32 (when there
  // is anything to scale).
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float inference_scale;

 protected:
  int apply_scale(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms take blobs packed by 4 (and by 8 on AVX and AVX2); the
// products are the generic form's.
template <CpuLevel L>
class LayerForm<Dropout, L> : virtual public Dropout {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
