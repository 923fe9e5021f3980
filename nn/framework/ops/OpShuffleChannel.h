// The ShuffleChannel operator's definition: the channels regrouped, the
// shape unchanged; the kernel finds the channel axis through the layout.
#pragma once

namespace drav {

void RegisterShuffleChannelDefinition();

}  // namespace drav
