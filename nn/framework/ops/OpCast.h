// The Cast operator's definition: the input converted to another data kind.
#pragma once

namespace drav {

void RegisterCastDefinition();

}  // namespace drav
