// Multiplies every value of a channel by one factor in place, optionally
// adding a bias after the multiply. The channel is the element of a
// one-dimensional blob, the row of a two-dimensional one and the channel of
// a three-dimensional one. The factors are the layer's own weights, or, with
// scale_count -233, a second input blob read as a flat array.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Scale : public Layer {
 public:
  // scale_count that takes the factors from a second input.
  static constexpr int kFactorsFromInput = -233;

  Scale();
  // id 0: scale_count (default 0; kFactorsFromInput makes the layer take
  // two inputs), id 1: has_bias (default 0).
  int load_param(const ParamDict& pd) override;
  // The raw float32 arrays scale_values and, with has_bias, bias_values, of
  // scale_count values each; kEmptyTensor when one is missing or
  // scale_count is below 1 (with a message). With factors
  // from an input nothing is read, and has_bias is refused (kFailed): there
  // would be no bias to add.
  int load_model(const ModelBin& mb) override;
  // Runs forward_in_place_multi on (blob, scale_values).
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
  // blobs[0] is scaled by the flat factors of blobs[1]. kFailed, the blob
  // unchanged, for a four-dimensional or non-float32 blob, and for factors
  // or biases fewer than the blob's channel extent (times its pack).
  int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const override;

  int scale_count;
  int has_bias;
  Mat scale_values;
  Mat bias_values;

 protected:
  int scale(std::vector<Mat>& blobs, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms take blobs packed by 4 (and by 8 on AVX and AVX2). With a
// bias the AVX2 form fuses the multiply and add of its pack-8 loops and of
// the 8-value blocks of unpacked three-dimensional channels.
template <CpuLevel L>
class LayerForm<Scale, L> : virtual public Scale {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const override;
};

}  // namespace vorn
