// The Split operator's definition: the input cut along an axis into the outputs.
#pragma once

namespace drav {

void RegisterSplitDefinition();

}  // namespace drav
