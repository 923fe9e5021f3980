// The Reduce operator's definition: one of ten reductions over a set of
// axes; its kind names and costs.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OpCounters.h"

namespace drav {

// "L1", ...; "Invalid" past 9 (negative values read as unsigned).
const char* GetReduceKindName(uint32_t reduceKind);
// What one input element of the kind costs; all zero past 9.
const DnnOpCounters& GetReduceCost(uint32_t reduceKind);

void RegisterReduceDefinition();

}  // namespace drav
