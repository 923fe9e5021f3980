// The DepthToSpace operator's definition: blocks of channels moved into
// the height and width axes.
#pragma once

namespace drav {

void RegisterDepthToSpaceDefinition();

}  // namespace drav
