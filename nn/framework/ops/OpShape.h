// The Shape operator's definition: the input's dims as a vector.
#pragma once

namespace drav {

void RegisterShapeDefinition();

}  // namespace drav
