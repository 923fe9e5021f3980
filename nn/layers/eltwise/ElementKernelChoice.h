// Which level's loops a CPU form runs at an element width: the SSE2 table's
// single floats for every class, its 4-lane loops for the SSE2 form, the AVX
// table's 4- and 8-lane loops for the AVX and AVX2 forms, the latter with
// the AVX2 table's power and fused weighted sums at width 8.
#pragma once

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/eltwise/ElementKernels.h"

namespace vorn {

// False when the level has no loops of that width (a pack the form never
// gets from a network: 4 or 8 for the generic class, 8 for SSE2).
bool element_kernels_for(CpuLevel level, int width, ElementKernels& kernels);

// The widest pack a level's element-wise loops take: 1, 4 or 8.
int widest_element_pack(CpuLevel level);

}  // namespace vorn
