// The Scale operator's definition: a vector multiplied along a span of the
// input's dims, optionally followed by a bias vector.
#pragma once

namespace drav {

void RegisterScaleDefinition();

}  // namespace drav
