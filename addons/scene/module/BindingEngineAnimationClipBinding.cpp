#include "addons/scene/module/BindingEngineAnimationClipBinding.h"

#include "addons/scene/binding/Receiver.h"
#include "addons/scene/engine/animation/AnimationClipBinding.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/module/Arguments.h"

namespace tarvo::engine {

namespace {

// The clip binding of the receiver, or null (no receiver of this class, a
// refused creation, or a binding destroyed).
AnimationClipBinding* bindingOf(BindingEngineAnimationClipBinding* self) {
  if (self == nullptr || self->handler() == kNoHandler) return nullptr;
  return self->context().animationObjectRegistry().getAnimationClipBinding(self->handler());
}

// updateBinding(data, offset, clipCount, listLength, removedMode, keptMode,
// addedMode): the binding's answer, false when the arguments refuse.
void updateBinding(BindingEngineAnimationClipBinding* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(false);
  if (info.Length() < 7 || bindingOf(self) == nullptr || !info[0]->IsArrayBuffer()) return;
  uint32_t words[6];
  for (int i = 0; i < 6; ++i) {
    if (!arguments::toUint32(info, i + 1, words[i])) return;
  }
  // Looked up again and read last: a conversion may have run JavaScript
  // that dropped the binding or detached the buffer.
  AnimationClipBinding* binding = bindingOf(self);
  bool isBuffer;
  const arguments::Bytes bytes = arguments::toArrayBufferBytes(info, 0, isBuffer);
  const uint64_t needed = uint64_t{words[0]} + 4 * (uint64_t{words[1]} + words[2]);
  if (binding == nullptr || bytes.data == nullptr || bytes.length < needed) return;
  info.GetReturnValue().Set(
      binding->updateBinding(bytes.data, words[0], words[1], words[2], words[3], words[4], words[5]));
}

// writeDefaultValues(): looks the binding up and writes nothing; null.
// Games call it and rely on their entities staying as they are.
void writeDefaultValues(BindingEngineAnimationClipBinding* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  bindingOf(self);
  info.GetReturnValue().SetNull();
}

}  // namespace

BindingEngineAnimationClipBinding::~BindingEngineAnimationClipBinding() {
  if (handler() != kNoHandler) context().destroyAnimationClipBinding(handler());
}

void BindingEngineAnimationClipBinding::installClass() {
  ky::ClassBuilder<BindingEngineAnimationClipBinding>()
      .method("updateBinding", &ky::boundMethod<BindingEngineAnimationClipBinding, &updateBinding>)
      .method("writeDefaultValues", &ky::boundMethod<BindingEngineAnimationClipBinding, &writeDefaultValues>)
      .inherit<BindingEngineBase>()
      .install("EngineAnimationClipBinding");
}

}  // namespace tarvo::engine
