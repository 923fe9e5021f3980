/*
 * Builds the JavaScript Engine class and keeps the buffers its instances share with native code.
 * installClass turns the method table into prototype methods, and attachSharedBuffers gives an
 * Engine object its two shared blocks and a first culling buffer. That call has to come before
 * storeCullingResult, which writes into the culling storage and swaps in a larger one when a set
 * does not fit. Both sides see the same bytes, so a result needs no new buffer unless the storage
 * grew.
 */
#include "addons/scene/module/BindingEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "addons/scene/binding/ClassBuilder.h"
#include "addons/scene/binding/Properties.h"
#include "addons/scene/binding/Receiver.h"
#include "addons/scene/module/AnimationMethods.h"
#include "addons/scene/module/CullingCalls.h"
#include "addons/scene/module/EngineObjectMethods.h"

namespace tarvo::engine {

namespace {

using Method = void (*)(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);

// The prototype's methods, in the order of its table.
struct MethodEntry {
  const char* name;
  v8::FunctionCallback callback;
};

// The method is a template argument, so each one gets a plain function pointer of its own that V8
// can call with no extra data.
template <Method Implementation>
constexpr v8::FunctionCallback bound = &ky::boundMethod<BindingEngine, Implementation>;

// Two names may share one function: cullWithCamera and frustumCulling run the same code.
constexpr MethodEntry kMethods[] = {
    {"createEntity", bound<&createEntity>},
    {"createComponent", bound<&createComponent>},
    {"createDataModel", bound<&createDataModel>},
    {"createAnimationClipBinding", bound<&createAnimationClipBinding>},
    {"createAnimatorControllerModel", bound<&createAnimatorControllerModel>},
    {"createAnimatorControllerStateModel", bound<&createAnimatorControllerStateModel>},
    {"setEntityName", bound<&setEntityName>},
    {"refreshWorldTransform", bound<&refreshWorldTransform>},
    {"cullWithCamera", bound<&frustumCulling>},
    {"frustumCulling", bound<&frustumCulling>},
    {"frustumCullingV2", bound<&frustumCullingV2>},
    {"orthoCulling", bound<&orthoCulling>},
    {"orthoCullingV2", bound<&orthoCullingV2>},
    {"updateAnimator", bound<&updateAnimator>},
    {"updateAnimators", bound<&updateAnimators>},
    {"updateAnimatorControllers", bound<&updateAnimatorControllers>},
    {"updateSkinningMatrix", bound<&updateSkinningMatrix>},
    {"updateSkinningMatrices", bound<&updateSkinningMatrices>},
    // How JavaScript gets a command buffer (the class has no other maker).
    {"createMatrixFlowCommandBuffer", bound<&createMatrixFlowCommandBuffer>},
};

[[noreturn]] void engineStartFailed(const char* what) {
  std::fprintf(stderr, "scene engine: %s\n", what);
  std::abort();
}

v8::Local<v8::ArrayBuffer> sharedBlockBuffer(v8::Isolate* isolate, EngineCore& core, const MemoryBlock& block) {
  if (block.data == nullptr) engineStartFailed("no memory for the entity system's shared blocks");
  return ky::externalArrayBuffer(isolate, block.data, block.size, ky::keepBlock(core.sharedMemory(), block.data));
}

// Defines the property as an own data property, so that nothing JavaScript
// put on the prototype runs. Nothing when that threw.
v8::Maybe<bool> putBuffer(v8::Isolate* isolate, v8::Local<v8::Object> object, const char* name,
                          v8::Local<v8::ArrayBuffer> buffer) {
  v8::Local<v8::String> key = v8::String::NewFromUtf8(isolate, name).ToLocalChecked();
  return object->CreateDataProperty(isolate->GetCurrentContext(), key, buffer);
}

// Eight bytes of header, then a 4-byte id and a 4-byte distance per entry: 1000 entries take 8008
// bytes.
size_t cullingBytes(size_t capacity) { return 8 + 8 * capacity; }

}  // namespace

// Adds no reference, unlike BindingEngineBase: the destructor's release pays back the one taken
// over here.
BindingEngine::BindingEngine(EngineContext* context) : context_(context) {}

BindingEngine::~BindingEngine() { context_->releaseReference(); }

void BindingEngine::installClass() {
  ky::ClassBuilder<BindingEngine> builder;
  for (const MethodEntry& method : kMethods) builder.method(method.name, method.callback);
  builder.inherit<ky::BindingBase>().install("Engine");
}

void BindingEngine::attachSharedBuffers(v8::Isolate* isolate, v8::Local<v8::Object> object) {
  // Check ends the process if defining the property threw.
  putBuffer(isolate, object, "dirtyEntities", sharedBlockBuffer(isolate, core(), context_->dirtyEntitiesBlock()))
      .Check();
  putBuffer(isolate, object, "entityCommands", sharedBlockBuffer(isolate, core(), context_->entityCommandsBlock()))
      .Check();
  // Counted in entries, not bytes. Until a first result is stored, the zero fill reads as hash 0
  // and count 0.
  cullingCapacity_ = kInitialCullingCapacity;
  const size_t bytes = cullingBytes(cullingCapacity_);
  void* storage = std::calloc(bytes, 1);
  if (storage == nullptr) engineStartFailed("no memory for the culling result");
  cullingStorage_ = std::shared_ptr<void>(storage, std::free);
  putBuffer(isolate, object, "cullingResult", ky::externalArrayBuffer(isolate, storage, bytes, cullingStorage_))
      .Check();
}

std::optional<bool> BindingEngine::storeCullingResult(const CullingResult& result) {
  const size_t count = result.objects.size();
  bool replaced = false;
  if (count > cullingCapacity_) {
    // The spare entries keep a slowly growing set from moving the storage at each step: 1001
    // entries give a capacity of 1481, so the next move comes at 1482.
    const size_t capacity = count + kCullingHeadroom;
    const size_t bytes = cullingBytes(capacity);
    void* storage = std::calloc(bytes, 1);
    if (storage == nullptr) {
      std::fprintf(stderr, "scene engine: no memory for a culling result of %zu entries\n", count);
      std::abort();
    }
    // The earlier bytes come along; the old storage itself stays with every
    // buffer JavaScript still holds over it, and goes with the last one.
    std::memcpy(storage, cullingStorage_.get(), cullingBytes(cullingCapacity_));
    // Only after the copy, since this frees the old storage when no buffer holds it. Storage and
    // capacity change together before the property is set, so they agree even if that throws.
    cullingStorage_ = std::shared_ptr<void>(storage, std::free);
    cullingCapacity_ = capacity;
    v8::Isolate* isolate = this->isolate();
    // False only on an Engine that JavaScript froze: its property stays.
    if (!putBuffer(isolate, self(), "cullingResult", ky::externalArrayBuffer(isolate, storage, bytes, cullingStorage_))
             .To(&replaced)) {
      return std::nullopt;
    }
  }
  // The buffer keeps the previous result's hash and count. The answer is false here, as 0 never
  // exceeds the capacity.
  if (count == 0) return replaced;
  auto* bytes = static_cast<uint8_t*>(cullingStorage_.get());
  const auto header = static_cast<uint32_t>(count);
  std::memcpy(bytes, &result.hash, 4);
  std::memcpy(bytes + 4, &header, 4);
  std::memcpy(bytes + 8, result.objects.data(), 4 * count);
  // The distances follow the last id in use, not the capacity: with 3 entries the ids fill bytes 8
  // to 19 and the distances 20 to 31. There must be as many distances as ids.
  std::memcpy(bytes + 8 + 4 * count, result.distances.data(), 4 * count);
  return replaced;
}

}  // namespace tarvo::engine
