// Hands one blob to several readers: every output is a reference to the
// input (no copy). Readers that compute in place get a copy from the
// extractor.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Split : public Layer {
 public:
  Split();
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                    const RunOptions& opt) const override;
};

}  // namespace vorn
