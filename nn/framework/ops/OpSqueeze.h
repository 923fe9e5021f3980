// The Squeeze and Unsqueeze definitions: dims of size 1 removed (Squeeze) or inserted (Unsqueeze).
#pragma once

namespace drav {

void RegisterSqueezeDefinitions();

}  // namespace drav
