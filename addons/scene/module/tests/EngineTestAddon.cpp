// A test-only add-on over the same engine classes as scene_logic: getEngine
// as there, and hooks into what only native code sees.
//   getEngineStartingThreads(n): getEngine whose worker threads fail to
//     start from the (n + 1)th on.
//   entityInterface(object, operation, ...arguments): the entity interface
//     that `object`'s native side answers for (null when it answers none),
//     called by operation name; vectors come back as arrays.
//   countLiveObjects(engine): turns the engine's live-object counting on.
//   liveObjectCount(engine, name): the count under name (-1: never counted).
//   animationObjectCount(engine): live animation objects of all kinds.
//   commandBufferCount(engine): live MatrixFlow command buffers.
//   cachedFrameCount(engine, clipHandler): frames in the clip's frame cache
//     (-1: no such clip).
#include <node.h>
#include <v8.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "addons/scene/binding/EnvironmentCleanup.h"
#include "addons/scene/binding/Receiver.h"
#include "addons/scene/binding/TypeInfo.h"
#include "addons/scene/engine/animation/AnimationClipModel.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"
#include "addons/scene/engine/entity/IEntity.h"
#include "addons/scene/module/BindingEngine.h"
#include "addons/scene/module/EngineClasses.h"

namespace {

using tarvo::engine::BindingEngine;
using tarvo::engine::IEntity;

// Looks the value up by the record of the common binding base, so it isn't tied to one bound class
// as engineOf is. Values that are not objects give null before the cast, which is valid only for
// objects.
ky::BindingBase* nativeOf(v8::Local<v8::Value> value) {
  if (!value->IsObject()) return nullptr;
  return ky::internal::receiverObject(value.As<v8::Object>(), *ky::internal::type_id<ky::BindingBase>());
}

// The length comes from the array's type, so one helper serves vectors of different sizes. Each
// float widens to a double without rounding, so a stored 0.1f reads in script as
// 0.10000000149011612 and tests must compare with a tolerance or with the float value.
template <size_t N>
v8::Local<v8::Array> numbers(v8::Isolate* isolate, const std::array<float, N>& values) {
  v8::Local<v8::Array> array = v8::Array::New(isolate, static_cast<int>(N));
  for (uint32_t i = 0; i < N; ++i) {
    array->Set(isolate->GetCurrentContext(), i, v8::Number::New(isolate, values[i])).Check();
  }
  return array;
}

void getEngine(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> engine;
  // An empty result means an Error is already pending, so the return value is left alone.
  if (tarvo::engine::newEngine(info.GetIsolate()).ToLocal(&engine)) info.GetReturnValue().Set(engine);
}

// getEngineStartingThreads(n): getEngine whose worker threads fail to start
// from the (n + 1)th on, as when the system has no more threads to give.
void getEngineStartingThreads(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // A missing argument is undefined, which converts to 0, so the very first thread is refused.
  // FromJust ends the process if the conversion throws, so callers must pass a plain number.
  const uint32_t allowed = info[0]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromJust();
  // The count is shared because std::function copies its callable: with a plain captured integer,
  // each copy would count on its own.
  auto started = std::make_shared<uint32_t>(0);
  tarvo::engine::WorkerPool::ThreadStarter start = [allowed, started](std::function<void()> body) {
    // With allowed at 2, the first two calls see 0 and 1 and start threads, and the third sees 2
    // and throws. A refusal doesn't raise the count, so later calls are refused as well. The
    // exception must be a std::system_error, the type newEngine catches and turns into a
    // JavaScript Error.
    if (*started == allowed) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start refused");
    }
    ++*started;
    return std::thread(std::move(body));
  };
  v8::Local<v8::Object> engine;
  if (tarvo::engine::newEngine(info.GetIsolate(), start).ToLocal(&engine)) info.GetReturnValue().Set(engine);
}

// Argument 0 is the object, 1 the operation name, and the operation's own arguments start at 2.
// The getters take one unsigned integer there, while the setters take their vector first, then the
// integer, then a boolean.
void entityInterface(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // This null stands for a value with no native side, a native side without the interface, a
  // setter, an unknown operation and an entity without a name.
  info.GetReturnValue().SetNull();
  ky::BindingBase* native = nativeOf(info[0]);
  void* answer = native == nullptr ? nullptr : native->queryInterface(ky::internal::type_id<IEntity>());
  if (answer == nullptr) return;
  // A cast from void* doesn't adjust the pointer, so queryInterface must hand back the address of
  // the IEntity part itself, not that of the whole object.
  auto* entity = static_cast<IEntity*>(answer);
  const std::string operation = *v8::String::Utf8Value(isolate, info[1]);
  // Script numbers are doubles and are rounded to the nearest float here. The integer form below
  // wraps modulo 2^32, so -1 becomes 4294967295.
  const auto f = [&](int i) { return static_cast<float>(info[i]->NumberValue(context).FromJust()); };
  const auto u = [&](int i) { return info[i]->Uint32Value(context).FromJust(); };
  if (operation == "subtreeChangeCounter") {
    info.GetReturnValue().Set(entity->subtreeChangeCounter(u(2)));
  } else if (operation == "name") {
    // A null name keeps the null set above, while an empty name comes back as an empty string.
    if (const char* name = entity->name(u(2))) {
      info.GetReturnValue().Set(v8::String::NewFromUtf8(isolate, name).ToLocalChecked());
    }
  } else if (operation == "worldPosition") {
    info.GetReturnValue().Set(numbers(isolate, entity->worldPosition(u(2))));
  } else if (operation == "worldRotation") {
    info.GetReturnValue().Set(numbers(isolate, entity->worldRotation(u(2))));
  } else if (operation == "worldDiagonal") {
    info.GetReturnValue().Set(numbers(isolate, entity->worldDiagonal(u(2))));
  } else if (operation == "setWorldPosition") {
    entity->setWorldPosition(f(2), f(3), f(4), u(5), info[6]->BooleanValue(isolate));
  } else if (operation == "setWorldRotation") {
    // The fourth rotation component moves the integer to 6 and the boolean to 7, one place later
    // than for a position.
    entity->setWorldRotation(f(2), f(3), f(4), f(5), u(6), info[7]->BooleanValue(isolate));
  }
}

// The downcast holds because the lookup asks for BindingEngine's own record; callers must handle
// null for any other value.
BindingEngine* engineOf(v8::Local<v8::Value> value) {
  if (!value->IsObject()) return nullptr;
  return static_cast<BindingEngine*>(
      ky::internal::receiverObject(value.As<v8::Object>(), *ky::internal::type_id<BindingEngine>()));
}

void countLiveObjects(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // A value that is no engine is passed over and the call returns undefined, whereas the counting
  // functions below answer null for it.
  if (BindingEngine* engine = engineOf(info[0])) engine->core().setCountingLiveObjects(true);
}

void liveObjectCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  BindingEngine* engine = engineOf(info[0]);
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  // The temporary UTF-8 copy of the name lives until the end of this statement, which covers the
  // call that reads it.
  info.GetReturnValue().Set(engine->core().liveObjectCount(*v8::String::Utf8Value(info.GetIsolate(), info[1])));
}

void animationObjectCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  BindingEngine* engine = engineOf(info[0]);
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  const auto& context = engine->context();
  // The registry is asked for only when the context has one; an engine without it counts as 0.
  const size_t count =
      context.hasAnimationObjectRegistry() ? engine->context().animationObjectRegistry().objectCount() : 0;
  // Passed as a double because a size_t may not fit a 32-bit integer; counts up to 2^53 stay
  // exact.
  info.GetReturnValue().Set(static_cast<double>(count));
}

void commandBufferCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  BindingEngine* engine = engineOf(info[0]);
  if (engine == nullptr) return info.GetReturnValue().SetNull();
  const auto& context = engine->context();
  // As with the animation objects, an engine that has no command buffer manager answers 0, not
  // null.
  const size_t count =
      context.hasMatrixFlowCommandBuffers() ? engine->context().matrixFlowCommandBuffers().bufferCount() : 0;
  info.GetReturnValue().Set(static_cast<double>(count));
}

void cachedFrameCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  BindingEngine* engine = engineOf(info[0]);
  // Three answers must be kept apart: null for no engine or no animation registry, -1 for a
  // registry without this clip, and 0 for a clip with no cached frames.
  if (engine == nullptr || !engine->context().hasAnimationObjectRegistry()) return info.GetReturnValue().SetNull();
  const uint32_t handler = info[1]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromJust();
  const auto* clip = engine->context().animationObjectRegistry().getAnimationClipModel(handler);
  info.GetReturnValue().Set(clip == nullptr ? -1.0 : static_cast<double>(clip->cachedFrameCount()));
}

// Failing to build the function or to set the property ends the process, so a test never sees
// exports with an entry missing.
void exportFunction(v8::Local<v8::Object> exports, v8::Local<v8::Context> context, const char* name,
                    v8::FunctionCallback callback) {
  v8::Isolate* isolate = context->GetIsolate();
  exports
      ->Set(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked(),
            v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked())
      .Check();
}

}  // namespace

// Runs for each environment that loads the add-on, so every node Worker gets its own functions and
// registers cleanup for its own isolate.
NODE_MODULE_INIT(/* exports, module, context */) {
  exportFunction(exports, context, "getEngine", getEngine);
  exportFunction(exports, context, "getEngineStartingThreads", getEngineStartingThreads);
  exportFunction(exports, context, "entityInterface", entityInterface);
  exportFunction(exports, context, "countLiveObjects", countLiveObjects);
  exportFunction(exports, context, "liveObjectCount", liveObjectCount);
  exportFunction(exports, context, "animationObjectCount", animationObjectCount);
  exportFunction(exports, context, "commandBufferCount", commandBufferCount);
  exportFunction(exports, context, "cachedFrameCount", cachedFrameCount);
  ky::installEnvironmentCleanup(context->GetIsolate());
}
