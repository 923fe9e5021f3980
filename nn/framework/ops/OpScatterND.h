// The ScatterND operator's definition: the output is the data with slices
// replaced by the updates at index tuples; it takes the data's shape.
#pragma once

namespace drav {

void RegisterScatterNDDefinition();

}  // namespace drav
