// The Lstm operator's definition: a single-layer recurrent network over a
// [T, B, I] sequence, forward, backward or both ways.
#pragma once

namespace drav {

void RegisterLstmDefinition();

}  // namespace drav
