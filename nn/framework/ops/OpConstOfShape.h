// The ConstOfShape operator's definition: a tensor filled with one value, its shape from a weight, an input or nothing.
#pragma once

namespace drav {

void RegisterConstOfShapeDefinition();

}  // namespace drav
