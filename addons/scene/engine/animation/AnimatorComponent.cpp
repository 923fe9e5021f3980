#include "addons/scene/engine/animation/AnimatorComponent.h"

namespace tarvo::engine {

void AnimatorComponent::update() { affectedEntity_ = nullptr; }

}  // namespace tarvo::engine
