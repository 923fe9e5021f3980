// The SpaceToDepth operator's definition: data kinds only; its shape rule
// always fails, so a model holding one does not compile.
#pragma once

namespace drav {

void RegisterSpaceToDepthDefinition();

}  // namespace drav
