// The Expand operator's definition: input 0 broadcast to a target shape
// taken from a weight or, at run time, from input 1.
#pragma once

namespace drav {

void RegisterExpandDefinition();

}  // namespace drav
