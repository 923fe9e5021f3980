/*
 * Routes forward to packing_forward_x86 with the 8-lane register transposes switched on for 1<->8
 * of 32-bit scalars.
 */
#include "nn/layers/core/Packing_x86_avx.h"

#include "nn/layers/core/PackingFastPaths.h"

namespace vorn {

Packing_x86_avx::Packing_x86_avx() { accepts_packed = true; }

int Packing_x86_avx::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return packing_forward_x86(*this, bottom, top, opt, /*avx_transposes=*/true);
}

}  // namespace vorn
