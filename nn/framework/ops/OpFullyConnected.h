// The FullyConnected operator's definition: the trailing dims of its input,
// flattened from `axis`, times an input-major weight matrix.
#pragma once

namespace drav {

void RegisterFullyConnectedDefinition();

}  // namespace drav
