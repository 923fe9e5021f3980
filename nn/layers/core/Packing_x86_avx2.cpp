/*
 * Routes forward to packing_forward_x86 with the same transpose setting as the AVX form, so both
 * levels run identical moves.
 */
#include "nn/layers/core/Packing_x86_avx2.h"

#include "nn/layers/core/PackingFastPaths.h"

namespace vorn {

Packing_x86_avx2::Packing_x86_avx2() { accepts_packed = true; }

int Packing_x86_avx2::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return packing_forward_x86(*this, bottom, top, opt, /*avx_transposes=*/true);
}

}  // namespace vorn
