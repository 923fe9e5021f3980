// The Normalize operator's definition: L2 normalisation with a learned scale.
#pragma once

namespace drav {

void RegisterNormalizeDefinition();

}  // namespace drav
