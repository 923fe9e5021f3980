// The Bias operator's definition: a vector added along a span of the input's
// dims, from weight 0 or from a second input.
#pragma once

#include <cstdint>

namespace drav {

// The record check Bias and Scale share: axis -8..7, numAxes -1..8.
bool IsAffineSpanRecordValid(int32_t axis, int32_t numAxes);

void RegisterBiasDefinition();

}  // namespace drav
