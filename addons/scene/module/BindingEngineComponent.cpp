/*
 * Destroys the engine object that matches the component's type while the base class still holds
 * the context, which is released only afterwards. The uncount runs even when creation was refused
 * and there is no handler to destroy.
 */
#include "addons/scene/module/BindingEngineComponent.h"

namespace tarvo::engine {

BindingEngineComponent::~BindingEngineComponent() {
  if (handler() != kNoHandler) {
    switch (type_) {
      case kBoundsComponents: context().destroyBoundsComponents(handler()); break;
      case kAnimatorComponent: context().destroyAnimatorComponent(handler()); break;
      case kSkinningComponent: context().destroySkinningComponent(handler()); break;
      default: break;
    }
  }
  uncount();
}

const char* BindingEngineComponent::name() const { return "\"EngineComponent\""; }

void BindingEngineComponent::installClass() {
  ky::ClassBuilder<BindingEngineComponent>().inherit<ky::BindingBase>().install("EngineComponent");
}

}  // namespace tarvo::engine
