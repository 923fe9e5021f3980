/*
 * Holds a counted reference on the engine context for each binding and keeps the live-object
 * counts, filed under the virtual name().
 */
#include "addons/scene/module/BindingEngineBase.h"

namespace tarvo::engine {

BindingEngineBase::BindingEngineBase(EngineContext& context) : context_(&context) { context_->addReference(); }

BindingEngineBase::~BindingEngineBase() { context_->releaseReference(); }

const char* BindingEngineBase::name() const { return "unknown"; }

void BindingEngineBase::count() const {
  EngineCore& core = context_->core();
  if (core.countingLiveObjects()) core.countLiveObject(name());
}

// Called from derived destructors, because in the base destructor name() would already resolve to
// "unknown".
void BindingEngineBase::uncount() const {
  EngineCore& core = context_->core();
  if (core.countingLiveObjects()) core.uncountLiveObject(name());
}

}  // namespace tarvo::engine
