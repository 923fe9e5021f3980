#include "addons/scene/module/EngineClasses.h"

#include "addons/scene/binding/ClassBuilder.h"
#include "addons/scene/binding/TypeInfo.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/entity/IEntity.h"
#include "addons/scene/module/BindingEngine.h"
#include "addons/scene/module/BindingEngineAnimationClipBinding.h"
#include "addons/scene/module/BindingEngineAnimatorControllerModel.h"
#include "addons/scene/module/BindingEngineAnimatorControllerStateModel.h"
#include "addons/scene/module/BindingEngineBase.h"
#include "addons/scene/module/BindingEngineMatrixFlowCommandBuffer.h"
#include "addons/scene/module/BindingEngineComponent.h"
#include "addons/scene/module/BindingEngineDataModel.h"
#include "addons/scene/module/BindingEngineEntity.h"

namespace tarvo::engine {

void installEngineClasses() {
  BindingEngineEntity::installClass();
  BindingEngineComponent::installClass();
  BindingEngineDataModel::installClass();
  BindingEngineAnimationClipBinding::installClass();
  BindingEngineAnimatorControllerModel::installClass();
  BindingEngineAnimatorControllerStateModel::installClass();
  BindingEngineMatrixFlowCommandBuffer::installClass();
  BindingEngine::installClass();
  // The type records of the bases and of the entity interface, which no
  // class installs: native code asks for the interface by its record.
  ky::internal::type_id<BindingEngineBase>();
  ky::internal::type_id<IEntity>();
}

v8::Local<v8::Object> newEngine(v8::Isolate* isolate) {
  auto* engine = new BindingEngine(startEngine());
  installEngineClasses();
  v8::Local<v8::Object> object = ky::newInstance<BindingEngine>(isolate).ToLocalChecked();
  engine->wrap(isolate, object, ky::internal::type_id<BindingEngine>(), BindingEngine::kWrapSize);
  engine->attachSharedBuffers(isolate, object);
  return object;
}

}  // namespace tarvo::engine
