// The BatchNorm operator's definition (inference only): stored statistics
// applied along one channel axis, each vector from a weight or an input.
#pragma once

namespace drav {

void RegisterBatchNormDefinition();

}  // namespace drav
