// The rectifier, in place: with slope 0 negative values become 0, otherwise
// they are multiplied by slope (leaky). NaN and -0 stay as they are on every
// path. Float32 blobs of any pack, and int8 blobs, which only the plain
// rectifier handles.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class ReLU : public Layer {
 public:
  ReLU();
  // id 0: slope (default 0).
  int load_param(const ParamDict& pd) override;
  // One value at a time. Int8 blobs: negative bytes become 0 with slope 0;
  // a non-zero slope gives kFailed. Other scalars than float32 and int8 give
  // kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float slope;
};

// The CPU forms. Packed by 4 (and by 8 on the AVX levels): vector groups,
// where a non-zero slope gives slope*min(0, x) + max(0, x) (so a zero's sign
// can differ from the one-at-a-time path). Unpacked: SSE2 runs slope 0 in
// groups of 4; everything else goes one value at a time.
template <CpuLevel L>
class LayerForm<ReLU, L> : virtual public ReLU {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
