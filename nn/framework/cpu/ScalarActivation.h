// The scalar activation of the recurrent cells: one value through one
// ActivationParams. exp, log and tanh are taken in double on the float value
// and rounded; max and min ignore a NaN operand when the other is a number.
// Separate from the fused activation of the other kernels.
#pragma once

#include "nn/framework/runtime/OperatorParams.h"

namespace drav::cpu {

// A kind past 19 is a broken invariant (the record check keeps it away).
float ComputeActivation(const ActivationParams& activation, float x, float slope);

}  // namespace drav::cpu
