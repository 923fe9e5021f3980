// Packing for AVX2 processors: the AVX form serves both levels.
#pragma once

#include "nn/layers/core/Packing.h"

namespace vorn {

class Packing_x86_avx2 : virtual public Packing {
 public:
  Packing_x86_avx2();
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
