// Which floats of a channel an activation layer's CPU form hands to its
// vector loops (ActivationLanes.h); the floats after them go to the form's
// element formula. An element's bits can differ between the two, so the
// split is part of each layer's result.
#pragma once

#include "nn/layers/activation/ActivationLanes.h"
#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

struct LanePlan {
  long groups8 = 0;
  long groups4 = 0;
  // The floats the groups cover, from the start of the run.
  long vector_floats() const { return groups8 * 8 + groups4 * 4; }
};

// How a form splits an unpacked run (and any pack its level has no groups
// for):
//   none              every float by the element formula;
//   eights            groups of 8 while 8 floats remain (none on SSE2);
//   eights_then_fours groups of 8 while 8 remain, then of 4 while 4 remain
//                     (SSE2: groups of 4).
enum class UnpackedGroups { none, eights, eights_then_fours };

// A run of `floats` packed by `pack`: pack 4 is all groups of 4, pack 8 on
// the AVX levels all groups of 8; other runs as `unpacked` says.
LanePlan plan_lanes(CpuLevel level, int pack, long floats, UnpackedGroups unpacked);

// The vector loops built for `level` (sse2, avx or avx2).
const ActivationLanes& activation_lanes_for(CpuLevel level);

}  // namespace vorn
