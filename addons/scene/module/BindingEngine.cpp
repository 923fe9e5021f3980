#include "addons/scene/module/BindingEngine.h"

#include <cstdio>
#include <cstdlib>

#include "addons/scene/binding/ClassBuilder.h"
#include "addons/scene/binding/Properties.h"
#include "addons/scene/binding/Receiver.h"

namespace tarvo::engine {

namespace {

// The engine's entity, culling and animation calls are not wired yet: every
// method answers null, whatever its receiver and arguments.
void answerNull(BindingEngine*, const v8::FunctionCallbackInfo<v8::Value>& info) { info.GetReturnValue().SetNull(); }

constexpr const char* kMethodNames[] = {
    "createEntity",
    "createComponent",
    "createDataModel",
    "createAnimationClipBinding",
    "createAnimatorControllerModel",
    "createAnimatorControllerStateModel",
    "setEntityName",
    "refreshWorldTransform",
    "cullWithCamera",
    "frustumCulling",
    "frustumCullingV2",
    "orthoCulling",
    "orthoCullingV2",
    "updateAnimator",
    "updateAnimators",
    "updateAnimatorControllers",
    "updateSkinningMatrix",
    "updateSkinningMatrices",
};

[[noreturn]] void startFailed(const char* what) {
  std::fprintf(stderr, "scene engine: %s\n", what);
  std::abort();
}

v8::Local<v8::ArrayBuffer> sharedBlockBuffer(v8::Isolate* isolate, EngineCore& core, const MemoryBlock& block) {
  if (block.data == nullptr) startFailed("no memory for the entity system's shared blocks");
  return ky::externalArrayBuffer(isolate, block.data, block.size, ky::keepBlock(core.sharedMemory(), block.data));
}

void setBuffer(v8::Isolate* isolate, v8::Local<v8::Object> object, const char* name,
               v8::Local<v8::ArrayBuffer> buffer) {
  v8::Local<v8::String> key = v8::String::NewFromUtf8(isolate, name).ToLocalChecked();
  object->Set(isolate->GetCurrentContext(), key, buffer).Check();
}

}  // namespace

BindingEngine::BindingEngine(EngineContext* context) : context_(context) {}

BindingEngine::~BindingEngine() { context_->releaseReference(); }

void BindingEngine::installClass() {
  ky::ClassBuilder<BindingEngine> builder;
  for (const char* name : kMethodNames) builder.method(name, &ky::boundMethod<BindingEngine, &answerNull>);
  builder.inherit<ky::BindingBase>().install("Engine");
}

void BindingEngine::attachSharedBuffers(v8::Isolate* isolate, v8::Local<v8::Object> object) {
  setBuffer(isolate, object, "dirtyEntities", sharedBlockBuffer(isolate, core(), context_->dirtyEntitiesBlock()));
  setBuffer(isolate, object, "entityCommands", sharedBlockBuffer(isolate, core(), context_->entityCommandsBlock()));
  cullingCapacity_ = kInitialCullingCapacity;
  const size_t bytes = 8 + 8 * static_cast<size_t>(cullingCapacity_);
  void* storage = std::calloc(bytes, 1);
  if (storage == nullptr) startFailed("no memory for the culling result");
  cullingStorage_ = std::shared_ptr<void>(storage, std::free);
  setBuffer(isolate, object, "cullingResult", ky::externalArrayBuffer(isolate, storage, bytes, cullingStorage_));
}

}  // namespace tarvo::engine
