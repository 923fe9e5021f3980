// The Binary operator's definition: two operands combined element by
// element with the framework's broadcasting; its kind names and costs.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OpCounters.h"

namespace drav {

// "Add", ...; "Invalid" past 18 (negative values read as unsigned).
const char* GetBinaryKindName(uint32_t binaryKind);
// What one output element of the kind costs; all zero past 18.
const DnnOpCounters& GetBinaryCost(uint32_t binaryKind);
// Equal .. LessEqual: the kinds whose result is a u8 boolean.
bool IsCompareBinaryKind(uint32_t binaryKind);
// And .. BitShiftRight.
bool IsBitwiseBinaryKind(uint32_t binaryKind);

void RegisterBinaryDefinition();

}  // namespace drav
