// The Dropout operator's definition: at inference the input passed through
// or scaled by 1 - ratio.
#pragma once

namespace drav {

void RegisterDropoutDefinition();

}  // namespace drav
