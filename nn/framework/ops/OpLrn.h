// The Lrn operator's definition: local response normalisation (no CPU kernel).
#pragma once

namespace drav {

void RegisterLrnDefinition();

}  // namespace drav
