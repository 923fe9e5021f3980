#include "addons/scene/module/BindingEngineAnimatorControllerModel.h"

#include "addons/scene/binding/Receiver.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/animation/AnimatorControllerModel.h"
#include "addons/scene/module/Arguments.h"

namespace tarvo::engine {

namespace {

AnimatorControllerModel* controllerOf(BindingEngineAnimatorControllerModel* self) {
  if (self == nullptr || self->handler() == kNoHandler) return nullptr;
  return self->context().animationObjectRegistry().getAnimatorControllerModel(self->handler());
}

// update(any, parameters): one step of the controller's state machine when
// `parameters` is an ArrayBuffer (its contents are not read); null. It
// writes the bound entities' local transforms only: bringing their tree's
// world matrices up to date is the registry's update, which
// updateAnimatorControllers runs, or the next world refresh.
void update(BindingEngineAnimatorControllerModel* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  AnimatorControllerModel* controller = controllerOf(self);
  if (controller == nullptr || info.Length() < 2 || !info[1]->IsArrayBuffer()) return;
  controller->update();
}

// setMaskAtIndex(index, data, offset, count): replaces mask `index` from
// count (handler, weight) pairs at data + offset when they fit; null.
void setMaskAtIndex(BindingEngineAnimatorControllerModel* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().SetNull();
  if (info.Length() < 4 || controllerOf(self) == nullptr || !info[1]->IsArrayBuffer()) return;
  uint32_t index, offset, count;
  if (!arguments::toUint32(info, 0, index) || !arguments::toUint32(info, 2, offset) ||
      !arguments::toUint32(info, 3, count)) {
    return;
  }
  AnimatorControllerModel* controller = controllerOf(self);
  bool isBuffer;
  const arguments::Bytes bytes = arguments::toArrayBufferBytes(info, 1, isBuffer);
  if (controller == nullptr || bytes.data == nullptr || bytes.length < offset + 8 * uint64_t{count}) return;
  controller->setMaskAtIndex(index, bytes.data, offset, count);
}

}  // namespace

BindingEngineAnimatorControllerModel::~BindingEngineAnimatorControllerModel() {
  if (handler() != kNoHandler) context().destroyAnimatorControllerModel(handler());
}

void BindingEngineAnimatorControllerModel::installClass() {
  ky::ClassBuilder<BindingEngineAnimatorControllerModel>()
      .method("update", &ky::boundMethod<BindingEngineAnimatorControllerModel, &update>)
      .method("setMaskAtIndex", &ky::boundMethod<BindingEngineAnimatorControllerModel, &setMaskAtIndex>)
      .inherit<BindingEngineBase>()
      .install("EngineAnimatorControllerModel");
}

}  // namespace tarvo::engine
