#include "addons/scene/module/EngineClasses.h"

#include <string>
#include <system_error>
#include <utility>

#include "addons/scene/engine/entity/EntitySystem.h"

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

v8::MaybeLocal<v8::Object> newEngine(v8::Isolate* isolate, WorkerPool::ThreadStarter startThread) {
  EngineContext* context = startEngine(std::move(startThread));
  // The entity system starts the worker pool: when its threads cannot
  // start, the engine goes before any JavaScript object refers to it.
  try {
    context->entitySystem();
  } catch (const std::system_error& error) {
    context->releaseReference();
    const std::string message = std::string("cannot start the engine's worker threads: ") + error.what();
    isolate->ThrowException(v8::Exception::Error(v8::String::NewFromUtf8(isolate, message.c_str()).ToLocalChecked()));
    return {};
  }
  auto* engine = new BindingEngine(context);
  installEngineClasses();
  v8::Local<v8::Object> object = ky::newInstance<BindingEngine>(isolate).ToLocalChecked();
  engine->wrap(isolate, object, ky::internal::type_id<BindingEngine>(), BindingEngine::kWrapSize);
  engine->attachSharedBuffers(isolate, object);
  return object;
}

}  // namespace tarvo::engine
