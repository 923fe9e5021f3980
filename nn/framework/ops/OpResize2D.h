// The Resize2D operator's definition: images resized to a fixed size, by
// zoom factors, or to a size or factors read from a second input.
#pragma once

namespace drav {

void RegisterResize2DDefinition();

}  // namespace drav
