// The convolution family's definitions (Conv1D to Conv3DTranspose): one set
// of rules over the number of spatial axes and the direction.
#pragma once

namespace drav {

void RegisterConvolutionDefinitions();

}  // namespace drav
