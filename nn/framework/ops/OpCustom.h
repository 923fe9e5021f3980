// The Custom operator's definition: every rule forwards to the custom
// operator object the model reader bound to the operator.
#pragma once

namespace drav {

void RegisterCustomDefinition();

}  // namespace drav
