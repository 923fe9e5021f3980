// The ReLayout operator's definition: a tensor moved from one physical
// layout (and data kind) to another, inserted by the layout and
// quantization passes.
#pragma once

namespace drav {

void RegisterReLayoutDefinition();

}  // namespace drav
