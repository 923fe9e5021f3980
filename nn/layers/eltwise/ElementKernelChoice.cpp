/*
 * Picks the loop table for a CPU level and element width, and for AVX2 at width 8 overlays the
 * entries that differ.
 */
#include "nn/layers/eltwise/ElementKernelChoice.h"

namespace vorn {

int widest_element_pack(CpuLevel level) {
  switch (level) {
    case CpuLevel::base: return 1;
    case CpuLevel::sse2: return 4;
    default: return 8;
  }
}

bool element_kernels_for(CpuLevel level, int width, ElementKernels& kernels) {
  if (width != 1 && width != 4 && width != 8) return false;
  if (width > widest_element_pack(level)) return false;
  const ElementKernels* table = nullptr;
  if (width == 1 || level == CpuLevel::sse2)
    table = level_sse2::element_kernels(width);
  else
    table = level_avx::element_kernels(width);
  if (table == nullptr) return false;
  // A copy, so the replacements below leave the shared constant table untouched.
  kernels = *table;
  if (level == CpuLevel::avx2 && width == 8) {
    // Only these three entries are taken, because the others in the AVX2 table are null.
    const ElementKernels& own = *level_avx2::element_kernels(8);
    kernels.walk[static_cast<int>(ElementOp::kPow)] = own.walk[static_cast<int>(ElementOp::kPow)];
    kernels.weighted_first = own.weighted_first;
    kernels.weighted_update = own.weighted_update;
  }
  return true;
}

}  // namespace vorn
