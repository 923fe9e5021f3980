#include "addons/scene/engine/animation/SkinningMatrixComponent.h"

namespace tarvo::engine {

void SkinningMatrixComponent::update() {}

}  // namespace tarvo::engine
