// The GroupNorm operator's definition: normalisation over groups of channels.
#pragma once

namespace drav {

void RegisterGroupNormDefinition();

}  // namespace drav
