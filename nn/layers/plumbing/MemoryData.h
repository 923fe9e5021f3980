// A constant tensor stored in the weight file, handed out afresh (a copy)
// on every run.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class MemoryData : public Layer {
 public:
  MemoryData();
  // ids 0, 1, 2: w, h, c of the constant (default 0).
  int load_param(const ParamDict& pd) override;
  // Raw float32 values of the shape the parameters give; without any
  // extent, one element holding 0 and nothing read.
  int load_model(const ModelBin& mb) override;
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;

  int w;
  int h;
  int c;
  Mat data;
};

}  // namespace vorn
