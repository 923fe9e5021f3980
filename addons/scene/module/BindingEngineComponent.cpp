#include "addons/scene/module/BindingEngineComponent.h"

namespace tarvo::engine {

BindingEngineComponent::~BindingEngineComponent() {
  if (handler() != kNoHandler && type_ == kBoundsComponents) context().destroyBoundsComponents(handler());
  uncount();
}

const char* BindingEngineComponent::name() const { return "\"EngineComponent\""; }

void BindingEngineComponent::installClass() {
  ky::ClassBuilder<BindingEngineComponent>().inherit<ky::BindingBase>().install("EngineComponent");
}

}  // namespace tarvo::engine
