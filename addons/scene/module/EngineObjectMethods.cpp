/*
 * Creates batches of entities and components for script, names entities and refreshes world
 * transforms through the engine context. Each create method converts its arguments before it
 * allocates, so a failed conversion leaves neither a batch nor a wrapper behind. The wrapper then
 * takes the context's creation result and is published as the returned object.
 */
#include "addons/scene/module/EngineObjectMethods.h"

#include <string>

#include "addons/scene/module/AnimationMethods.h"
#include "addons/scene/module/Arguments.h"
#include "addons/scene/module/BindingEngineComponent.h"
#include "addons/scene/module/BindingEngineEntity.h"

namespace tarvo::engine {

namespace {

// A count argument: 1 when absent, and 0 counts as 1.
bool batchCount(const v8::FunctionCallbackInfo<v8::Value>& info, int index, uint32_t& count) {
  count = 1;
  // The length test comes first, so an absent argument keeps the 1 set above. False means the
  // conversion failed, and the callers then return before creating anything.
  if (info.Length() > index && !arguments::toUint32(info, index, count)) return false;
  if (count == 0) count = 1;
  return true;
}

}  // namespace

void createEntity(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  const bool is3D = info.Length() >= 1 && arguments::toBoolean(info, 0);
  uint32_t count;
  if (!batchCount(info, 1, count)) return;
  auto* entity = new BindingEngineEntity(engine->context());
  // The result is stored even when the batch was refused, so script gets an object with id 0 here,
  // not null.
  entity->setCreated(engine->context().createEntityBatch(count, is3D));
  entity->count();
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), entity));
}

void createComponent(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr || info.Length() < 1) return info.GetReturnValue().SetNull();
  uint32_t type;
  if (!arguments::toUint32(info, 0, type)) return;
  if (type == BindingEngineComponent::kAnimatorComponent || type == BindingEngineComponent::kSkinningComponent) {
    return createAnimationComponent(engine, type, info);
  }
  // The type is settled before the count is read, so an unknown type answers null whatever the
  // second argument is.
  if (type != BindingEngineComponent::kBoundsComponents) return info.GetReturnValue().SetNull();
  uint32_t count;
  if (!batchCount(info, 1, count)) return;
  auto* component = new BindingEngineComponent(engine->context(), type);
  component->setCreated(engine->context().createBoundsComponents(count));
  component->count();
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), component));
}

void setEntityName(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Set first, so that each early return below also answers null.
  info.GetReturnValue().SetNull();
  if (engine == nullptr || info.Length() < 2) return;
  uint32_t handler;
  std::string name;
  if (!arguments::toUint32(info, 0, handler) || !arguments::toUtf8(info, 1, name)) return;
  if (handler != kNoHandler && !name.empty()) engine->context().setEntityName(handler, name);
}

void refreshWorldTransform(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  if (engine != nullptr) engine->context().refreshWorldTransform();
}

}  // namespace tarvo::engine
