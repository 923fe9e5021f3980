// Packing for AVX processors: as the SSE2 form, with 8-lane register
// transposes for 1<->8 of 32-bit scalars.
#pragma once

#include "nn/layers/core/Packing.h"

namespace vorn {

class Packing_x86_avx : virtual public Packing {
 public:
  Packing_x86_avx();
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
