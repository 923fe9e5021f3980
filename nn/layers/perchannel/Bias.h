// Adds one value per channel in place: every one of the w * h * d values of
// channel q gets bias_values[q] (a one- or two-dimensional blob is one
// channel). Takes unpacked float32 blobs only.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Bias : public Layer {
 public:
  Bias();
  // id 0: bias_count (default 0).
  int load_param(const ParamDict& pd) override;
  // One raw float32 array of bias_count values; kEmptyTensor when missing
  // or bias_count is below 1 (with a message).
  int load_model(const ModelBin& mb) override;
  // kFailed, the blob unchanged, when it is packed, not float32, or has more
  // channels than bias values.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int bias_count;
  Mat bias_values;

 protected:
  int add_bias(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms add 4 values at a time (SSE2) or 8, then 4 (AVX, AVX2),
// then single values: the same sums as the generic form.
template <CpuLevel L>
class LayerForm<Bias, L> : virtual public Bias {
 public:
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
