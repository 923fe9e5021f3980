// The Unary operator's definition: one-operand mathematics and logical not;
// its kind names and costs.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OpCounters.h"

namespace drav {

// "Abs", ...; "Invalid" past 21 (negative values read as unsigned).
const char* GetUnaryKindName(uint32_t unaryKind);
// What one element of the kind costs; all zero past 21.
const DnnOpCounters& GetUnaryCost(uint32_t unaryKind);

void RegisterUnaryDefinition();

}  // namespace drav
