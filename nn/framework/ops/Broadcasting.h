// The framework's broadcasting rule, shared by every kind that combines
// operands of different shapes: shapes are aligned at their last dims, and a
// dim of 1 stretches to the other operand's dim.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav {

// Raises `shape` to `newRank` by inserting leading dims of `fill`. False,
// with the shape unchanged, when newRank is below the rank or above 8.
bool PadFront(TensorShape& shape, int32_t newRank, int32_t fill);

// The broadcast of `a` and `b`: ranks aligned by leading 1s, then per dim
// the equal value, or the other value where one is 1. False for a rank above
// 8 or two different dims neither of which is 1 (`out` then unspecified).
bool BroadcastShapes(TensorShape& out, const TensorShape& a, const TensorShape& b);

}  // namespace drav
