// Inference batch normalisation in place: every value of a channel becomes
// multiplier * x + addend, the pair folded once at load from the channel's
// gamma, mean, variance and beta. The channel is the element of a
// one-dimensional blob, the row of a two-dimensional one, the channel of a
// three- or four-dimensional one (all w * h * d values).
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class BatchNorm : public Layer {
 public:
  BatchNorm();
  // id 0: channel_count (default 0), id 1: epsilon (default 0.0).
  int load_param(const ParamDict& pd) override;
  // Four raw float32 arrays of channel_count values: gamma, mean, variance,
  // beta; kEmptyTensor when one is missing or channel_count is below 1 (with
  // a message), kFailed when one is shorter than channel_count.
  int load_model(const ModelBin& mb) override;
  // kFailed, the blob unchanged, when it is not float32 or its channel
  // extent (times its pack) passes channel_count.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int channel_count;
  float epsilon;
  Mat gamma_values;
  Mat mean_values;
  Mat variance_values;
  Mat beta_values;
  Mat folded_addend;
  Mat folded_multiplier;

 protected:
  // The checks, then the pass with the loops of `level`.
  int normalise(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms take blobs packed by 4 (and by 8 on AVX and AVX2). The AVX2
// form fuses the multiply and add of its pack-8 loops and of the 8-value
// blocks of unpacked three- and four-dimensional channels.
template <CpuLevel L>
class LayerForm<BatchNorm, L> : virtual public BatchNorm {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
