// Reaches the records of an animation object registry in tests, so that a
// test can put an object of its own making (a component whose update it
// controls) under a handler the registry gave out.
#pragma once

#include <memory>

#include "addons/scene/engine/animation/AnimationObjectRegistry.h"

namespace tarvo::engine::testing {

class AnimationObjectRegistryPeer {
 public:
  static void replaceAnimator(AnimationObjectRegistry& registry, Handler handler,
                              std::unique_ptr<AnimatorComponent> animator) {
    registry.animators_.find(handler)->object = std::move(animator);
  }
  static void replaceController(AnimationObjectRegistry& registry, Handler handler,
                                std::unique_ptr<AnimatorControllerModel> controller) {
    registry.controllers_.find(handler)->object = std::move(controller);
  }
  static void replaceSkinning(AnimationObjectRegistry& registry, Handler handler,
                              std::unique_ptr<SkinningMatrixComponent> skinning) {
    registry.skinning_.find(handler)->object = std::move(skinning);
  }
  static AnimatorComponent* animator(const AnimationObjectRegistry& registry, Handler handler) {
    const auto* record = registry.animators_.find(handler);
    return record == nullptr ? nullptr : record->object.get();
  }
  static SkinningMatrixComponent* skinning(const AnimationObjectRegistry& registry, Handler handler) {
    const auto* record = registry.skinning_.find(handler);
    return record == nullptr ? nullptr : record->object.get();
  }
};

}  // namespace tarvo::engine::testing
