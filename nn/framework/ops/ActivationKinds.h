// The activation vocabulary the operator kinds share: each kind's name and
// what one output element of it costs.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

// The kind's name; "Invalid" past 19 (negative values read as unsigned).
const char* GetActivationKindName(uint32_t activationKind);

// The counters one output element of the kind costs (numBytes always 0).
const DnnOpCounters& GetActivationCost(uint32_t activationKind);

// Adds the kind's per-element cost times the element count of `shape`;
// None adds nothing, a kind past 19 is a failed check.
void AddActivationCounts(DnnOpCounters& counters, const ActivationParams& activation, const TensorShape& shape);

}  // namespace drav
