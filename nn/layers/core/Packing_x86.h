// Packing for SSE2 processors: straight-line lane moves for the pairs
// 1<->4, 1<->8 and 4<->8 of 32-bit scalars and 1<->8 of 8-bit scalars.
#pragma once

#include "nn/layers/core/Packing.h"

namespace vorn {

class Packing_x86 : virtual public Packing {
 public:
  Packing_x86();
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
