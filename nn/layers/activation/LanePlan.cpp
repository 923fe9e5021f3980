/*
 * Counts the vector groups of a run and picks the loop table for a level; callers need the same
 * level for both, since only avx and avx2 are given groups of 8.
 */
#include "nn/layers/activation/LanePlan.h"

namespace vorn {

LanePlan plan_lanes(CpuLevel level, int pack, long floats, UnpackedGroups unpacked) {
  const bool eight_lanes = level == CpuLevel::avx || level == CpuLevel::avx2;
  LanePlan plan;
  if (pack == 4) {
    plan.groups4 = floats / 4;
    return plan;
  }
  if (pack == 8 && eight_lanes) {
    plan.groups8 = floats / 8;
    return plan;
  }
  if (unpacked == UnpackedGroups::none) return plan;
  if (eight_lanes) {
    plan.groups8 = floats / 8;
    // For 23 floats, groups8 is 2, the remainder 7 holds one group of 4, and 3 floats stay for the
    // element formula.
    if (unpacked == UnpackedGroups::eights_then_fours) plan.groups4 = floats % 8 / 4;
  } else if (unpacked == UnpackedGroups::eights_then_fours) {
    plan.groups4 = floats / 4;
  }
  return plan;
}

const ActivationLanes& activation_lanes_for(CpuLevel level) {
  switch (level) {
    case CpuLevel::avx2: return level_avx2::activation_lanes();
    case CpuLevel::avx: return level_avx::activation_lanes();
    default: return level_sse2::activation_lanes();
  }
}

}  // namespace vorn
