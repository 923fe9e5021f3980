// The LayerNorm operator's definition: normalisation over a run of axes, with optional gamma and beta inputs.
#pragma once

namespace drav {

void RegisterLayerNormDefinition();

}  // namespace drav
