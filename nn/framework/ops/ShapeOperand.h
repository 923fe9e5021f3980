// The shape Expand and Tile take from their only weight or, in the dynamic
// shape mode, from input 1's current data.
#pragma once

#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

// With one input the values come from the operator's only weight (held
// data, rank 1, at most 8 values of s32 or s64); with two inputs the
// operator must be in shapeCalcMode 1 and the values are input 1's. `kind`
// names the operator in the messages and `what` the values ("shape",
// "repeats"). False with an ERROR line on bad values; false without one for
// another weight count or a weight whose view fails.
bool ReadShapeOperand(DnnShapeCalculator& calculator, const DnnOperator& op, const char* kind, const char* what,
                      TensorShape& shape);

}  // namespace drav
