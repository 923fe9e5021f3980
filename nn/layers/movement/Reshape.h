// Gives a tensor a new shape of one to four dimensions with the same
// scalars. A target extent of 0 keeps the input's extent of that name, -1 is
// inferred from the scalar count. In channel-last mode the scalars are
// taken with the channel index varying fastest and put back the same way.
// A target that does not hold the input's scalar count, or no target at
// all (no width given), gives kEmptyTensor.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Reshape : public Layer {
 public:
  Reshape();
  // ids 0 w, 1 h, 11 d, 2 c (default -233: not given), 3 channel_last.
  int load_param(const ParamDict& pd) override;
  // Unpacked inputs; shares the input's storage where the layout allows.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int target_w;
  int target_h;
  int target_d;
  int target_c;
  int channel_last;
  int target_ndims;
};

// Packed forms: the result is packed along its outer axis by 4 (SSE2) or by
// 8 or 4 (AVX, AVX2) when the extent allows.
template <CpuLevel L>
class LayerForm<Reshape, L> : virtual public Reshape {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
