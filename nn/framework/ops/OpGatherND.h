// The GatherND operator's definition: checked and given data kinds, but
// without a shape rule, so a model holding one does not compile.
#pragma once

namespace drav {

void RegisterGatherNDDefinition();

}  // namespace drav
