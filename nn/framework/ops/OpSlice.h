// The Slice operator's definition: a strided window of the input, its lists from parameters or inputs.
#pragma once

namespace drav {

void RegisterSliceDefinition();

}  // namespace drav
