// The ElementWise operator's definition: two or more same-shaped inputs
// combined by Max, Prod or (optionally weighted) Sum, with a fused
// activation.
#pragma once

#include <cstdint>

namespace drav {

// "Max", "Prod", "Sum"; "Invalid" past 2.
const char* GetElementWiseKindName(uint32_t elementWiseKind);

void RegisterElementWiseDefinition();

}  // namespace drav
