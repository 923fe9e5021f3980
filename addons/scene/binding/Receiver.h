// How a method of a bound class finds its native object: the call's holder
// must have exactly two internal fields, field 0 must hold one of this
// thread's type records, and that type must pass for the method's class K.
// Then field 1 is the native object; in every other case (a plain object,
// the prototype, an object of another class or of another add-on, one made
// by calling the class's constructor) the method gets null, and what null
// yields is the method's own rule.
#pragma once

#include <v8.h>

#include "addons/scene/binding/BindingBase.h"
#include "addons/scene/binding/TypeInfo.h"

namespace ky {

namespace internal {

BindingBase* receiverObject(v8::Local<v8::Object> holder, const TypeInfo& wanted);

}  // namespace internal

template <class K>
K* nativeReceiver(const v8::FunctionCallbackInfo<v8::Value>& info) {
  BindingBase* object = internal::receiverObject(info.Holder(), *internal::type_id<K>());
  return object == nullptr ? nullptr : static_cast<K*>(object);
}

// A method callback over an implementation that takes the native receiver
// (or null) and the call:
//   .method("name", &ky::boundMethod<BindingEngine, &refreshWorldTransform>)
template <class K, void (*Implementation)(K* self, const v8::FunctionCallbackInfo<v8::Value>& info)>
void boundMethod(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Implementation(nativeReceiver<K>(info), info);
}

}  // namespace ky
