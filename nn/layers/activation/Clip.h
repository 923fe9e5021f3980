// Clamps every value, in place: below min_value it becomes min_value, then
// above max_value max_value (so min_value > max_value gives max_value
// everywhere).
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Clip : public Layer {
 public:
  Clip();
  // id 0: min_value (default the lowest finite float), 1: max_value
  // (default the largest).
  int load_param(const ParamDict& pd) override;
  // One value at a time: NaN stays NaN. Float32 blobs; other scalars give
  // kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  float min_value;
  float max_value;
};

// The CPU forms: packed by 4 (and by 8 on the AVX levels) min(max(x,
// min_value), max_value) in vector groups, where NaN becomes min_value (or
// max_value when it is the lower); unpacked one value at a time.
template <CpuLevel L>
class LayerForm<Clip, L> : virtual public Clip {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
