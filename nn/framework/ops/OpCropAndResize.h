// The CropAndResize operator's definition: boxes cut out of a batch of
// images, each resampled to one crop size.
#pragma once

namespace drav {

void RegisterCropAndResizeDefinition();

}  // namespace drav
