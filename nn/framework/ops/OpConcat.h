// The Concat operator's definition: inputs joined along an axis.
#pragma once

namespace drav {

void RegisterConcatDefinition();

}  // namespace drav
