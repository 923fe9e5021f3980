// The InstanceNorm operator's definition: normalisation of each channel of each sample.
#pragma once

namespace drav {

void RegisterInstanceNormDefinition();

}  // namespace drav
