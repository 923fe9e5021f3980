// Position-sensitive average pooling of one box: the feature map holds
// bins_w x bins_h channels per output channel, and output bin (ph, pw) of
// output channel q averages the box's bin over input channel
// (q * bins_h + ph) * bins_w + pw only. The box (input 1, image pixels) has
// its start corner rounded, its end corner rounded after adding 1 (halves
// away from zero), both times coord_scale, and is at least 0.1 wide and
// high. A bin outside the map gives 0; a bin partly outside averages its
// cells inside. Output: (bins_w, bins_h, output_channels) from the options'
// allocator.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class PSROIPooling : public Layer {
 public:
  PSROIPooling();

  // ids 0 bins_w (7), 1 bins_h (7), 2 coord_scale (0.0625), 3
  // output_channels (0); 0.
  int load_param(const ParamDict& pd) override;

  // 0. kFailed for a feature map of other than bins_w x bins_h x
  // output_channels channels, and with a message, before any value is read,
  // for inputs that are not two unpacked float32 tensors (input 0 not
  // empty), a box of fewer than four values, or no output; kEmptyTensor
  // when the output cannot be made or has no elements.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int bins_w;
  int bins_h;
  float coord_scale;
  int output_channels;
};

}  // namespace vorn
