// The Crop operator's definition: input 0 cut to the size of input 1, from
// an axis on (axis mode) or on the spatial axes of a 4-D layout.
#pragma once

namespace drav {

void RegisterCropDefinition();

}  // namespace drav
