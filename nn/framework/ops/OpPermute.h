// The Permute operator's definition: the input's axes reordered (reversed
// when no orders are given).
#pragma once

namespace drav {

void RegisterPermuteDefinition();

}  // namespace drav
