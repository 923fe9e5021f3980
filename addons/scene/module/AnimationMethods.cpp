/*
 * Turns JavaScript calls into engine calls for animation data. The create functions check the
 * argument count, convert the numbers, then build a binding object, fill it from the engine's
 * result and hand it to publishEngineObject for the return value. Conversions come before the
 * object is made, because they can run JavaScript or throw, and an early return then leaves
 * nothing to clean up. The update functions set null as their answer first and pass on either one
 * handler or a byte list, the latter through updateList.
 */
#include "addons/scene/module/AnimationMethods.h"

#include <algorithm>
#include <cstdint>

#include "addons/scene/engine/animation/AnimationListUpdate.h"
#include "addons/scene/module/Arguments.h"
#include "addons/scene/module/BindingEngineAnimationClipBinding.h"
#include "addons/scene/module/BindingEngineAnimatorControllerModel.h"
#include "addons/scene/module/BindingEngineAnimatorControllerStateModel.h"
#include "addons/scene/module/BindingEngineComponent.h"
#include "addons/scene/module/BindingEngineDataModel.h"
#include "addons/scene/module/BindingEngineMatrixFlowCommandBuffer.h"

namespace tarvo::engine {

namespace {

// Reads arguments first..first+N-1 by ToUint32; false when a conversion
// threw (the exception then propagates).
template <size_t N>
bool readWords(const v8::FunctionCallbackInfo<v8::Value>& info, int first, uint32_t (&words)[N]) {
  for (size_t i = 0; i < N; ++i) {
    // Stops at the first failed conversion: words before it are already written, later arguments
    // are not converted. N comes from the array's size, so a four-word array with first 1 reads
    // arguments 1 to 4.
    if (!arguments::toUint32(info, first + static_cast<int>(i), words[i])) return false;
  }
  return true;
}

void updateList(BindingEngine* engine, AnimationListKind kind, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  if (engine == nullptr || info.Length() < 1) return;
  // An argument that is neither an ArrayBuffer nor a view yields an empty list, which is still
  // passed on. The bytes are borrowed from the JavaScript buffer, so nothing may run JavaScript
  // between this line and the update.
  const arguments::Bytes list = arguments::toBytes(info, 0);
  updateAnimationList(engine->context(), kind, list.data, list.length);
}

}  // namespace

void createAnimationComponent(BindingEngine* engine, uint32_t type, const v8::FunctionCallbackInfo<v8::Value>& info) {
  const bool animator = type == BindingEngineComponent::kAnimatorComponent;
  // Argument 0 is the type, already read by the caller, so an animator needs three arguments for
  // its two counts and a skinning component two for its one.
  if (info.Length() < (animator ? 3 : 2)) return info.GetReturnValue().SetNull();
  uint32_t counts[2] = {0, 0};
  // A failed conversion returns without setting a value, since an exception is pending; null is
  // kept for calls with too few arguments.
  if (!arguments::toUint32(info, 1, counts[0])) return;
  if (animator && !arguments::toUint32(info, 2, counts[1])) return;
  EngineContext& context = engine->context();
  auto* component = new BindingEngineComponent(context, type);
  component->setCreated(animator ? context.createAnimatorComponent(counts[0], counts[1])
                                 : context.createSkinningComponent(counts[0]));
  component->count();
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), component));
}

void createDataModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr || info.Length() < 2) return info.GetReturnValue().SetNull();
  uint32_t type;
  if (!arguments::toUint32(info, 0, type)) return;
  const arguments::Bytes bytes = arguments::toBytes(info, 1);
  // The models copy what they keep: the bytes are not held past the call.
  const auto length = static_cast<uint32_t>(std::min<size_t>(bytes.length, UINT32_MAX));
  // The clamp keeps the narrowing from wrapping: a buffer of 4 GiB plus 8 bytes is passed as
  // 4294967295 bytes, where a plain cast would give 8.
  EngineContext& context = engine->context();
  auto* model = new BindingEngineDataModel(context, type);
  // Stays in place for a type that matches neither test below, so such a call still returns an
  // object, one without a handler.
  Handler handler = kNoHandler;
  if (type == BindingEngineDataModel::kAnimationClip) handler = context.createAnimationClipModel(bytes.data, length);
  if (type == BindingEngineDataModel::kBonesInverse) {
    handler = context.createSkeletonBonesInverseModel(bytes.data, length);
  }
  // The empty second member means no memory block: the model exposes its handler alone.
  model->setCreated({handler, {}});
  model->count();
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), model));
}

void createAnimationClipBinding(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  if (engine == nullptr || info.Length() < 5 || !info[0]->IsArrayBuffer()) return;
  uint32_t words[4];  // offset, clipCount, listLength, captureMode
  if (!readWords(info, 1, words)) return;
  // Read last: a conversion above may have run JavaScript that detached it.
  bool isBuffer;
  const arguments::Bytes bytes = arguments::toArrayBufferBytes(info, 0, isBuffer);
  // Null data is refused on its own, because the length test below would let it through when the
  // offset and both counts are 0.
  if (!isBuffer || bytes.data == nullptr) return;
  // The offset is in bytes and both counts are in 4-byte words: offset 16 with 2 clips and a list
  // of 3 needs 16 + 4 * 5 = 36 bytes. The sum is done in 64 bits; in 32 bits, counts of 0xFFFFFFFF
  // and 1 would add up to 0 and pass.
  if (bytes.length < uint64_t{words[0]} + 4 * (uint64_t{words[1]} + words[2])) return;
  EngineContext& context = engine->context();
  auto* binding = new BindingEngineAnimationClipBinding(context);
  binding->setCreated({context.createAnimationClipBinding(bytes.data, words[0], words[1], words[2], words[3]), {}});
  binding->count();
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), binding));
}

void createAnimatorControllerModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr || info.Length() < 1) return info.GetReturnValue().SetNull();
  uint32_t count;
  if (!arguments::toUint32(info, 0, count)) return;
  auto* controller = new BindingEngineAnimatorControllerModel(engine->context());
  // The engine's result is handed over whole, so the object gets the block along with the handler,
  // unlike the clip binding above, which passes an empty block.
  controller->setCreated(engine->context().createAnimatorControllerModel(count));
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), controller));
}

void createAnimatorControllerStateModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr || info.Length() < 1) return info.GetReturnValue().SetNull();
  uint32_t count;
  // The count goes to the engine as converted, with no range check here: -1 arrives as 4294967295.
  if (!arguments::toUint32(info, 0, count)) return;
  auto* state = new BindingEngineAnimatorControllerStateModel(engine->context());
  state->setCreated(engine->context().createAnimatorControllerStateModel(count));
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), state));
}

void createMatrixFlowCommandBuffer(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (engine == nullptr || info.Length() < 1) return info.GetReturnValue().SetNull();
  uint32_t size;
  if (!arguments::toUint32(info, 0, size)) return;
  // The constructor receives the size itself, so no setCreated step follows here.
  auto* buffer = new BindingEngineMatrixFlowCommandBuffer(engine->context(), size);
  info.GetReturnValue().Set(publishEngineObject(info.GetIsolate(), buffer));
}

void updateAnimator(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  uint32_t handler;
  // The order of the tests matters: the conversion runs last, so handler is read below only once
  // it has been written.
  if (engine == nullptr || info.Length() < 1 || !arguments::toUint32(info, 0, handler)) return;
  engine->context().updateAnimatorComponent(handler);
}

void updateSkinningMatrix(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  uint32_t handler;
  if (engine == nullptr || info.Length() < 1 || !arguments::toUint32(info, 0, handler)) return;
  engine->context().updateSkinningComponent(handler);
}

// This and the next two differ only in the list kind, which tells the shared update what the
// handlers in the bytes refer to.
void updateAnimators(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  updateList(engine, AnimationListKind::kAnimators, info);
}

void updateAnimatorControllers(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  updateList(engine, AnimationListKind::kControllers, info);
}

void updateSkinningMatrices(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info) {
  updateList(engine, AnimationListKind::kSkinning, info);
}

}  // namespace tarvo::engine
