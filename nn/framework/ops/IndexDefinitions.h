// Registers the index-mapping, channel-rearranging, resampling, ReLayout
// and Custom definitions in one call.
#pragma once

namespace drav {

void RegisterIndexAndResizeDefinitions();

}  // namespace drav
