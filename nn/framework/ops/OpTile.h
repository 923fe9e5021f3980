// The Tile operator's definition: input 0 repeated along each axis by counts
// taken from a weight or, at run time, from input 1.
#pragma once

namespace drav {

void RegisterTileDefinition();

}  // namespace drav
