// Passes its inputs through unchanged.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Noop : public Layer {
 public:
  Noop();
  int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const override;
};

}  // namespace vorn
