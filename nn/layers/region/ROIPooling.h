// Max pooling of one box of a feature map into bins_w x bins_h bins per
// channel. The box (input 1: x1, y1, x2, y2 in the map's units times
// coord_scale) is rounded to cells, halves away from zero, and covers at
// least one cell; bin (ph, pw) spans cells floor(ph * bin) to
// ceil((ph + 1) * bin), so neighbouring bins share a cell when the bin size
// is not whole. A bin outside the map gives 0; a bin partly outside is cut
// to the map. Output: (bins_w, bins_h, c) from the options' allocator.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class ROIPooling : public Layer {
 public:
  ROIPooling();

  // ids 0 bins_w (0), 1 bins_h (0), 2 coord_scale (1.0); 0.
  int load_param(const ParamDict& pd) override;

  // 0. kFailed with a message, before any value is read, for inputs that
  // are not two unpacked float32 tensors (input 0 not empty), a box of
  // fewer than four values, or no output; kEmptyTensor when the output
  // cannot be made or has no bins (bins_w or bins_h 0).
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int bins_w;
  int bins_h;
  float coord_scale;
};

}  // namespace vorn
