// The Gather operator's definition: slices of the data picked along an axis
// by an index tensor taken from a weight or from a second input.
#pragma once

namespace drav {

void RegisterGatherDefinition();

}  // namespace drav
