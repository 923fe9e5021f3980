// The LpNorm operator's definition: L1 or L2 normalisation along one axis.
#pragma once

namespace drav {

void RegisterLpNormDefinition();

}  // namespace drav
