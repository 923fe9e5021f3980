// Installs a JavaScript class for a native class T on the current thread:
//
//   ky::ClassBuilder<BindingEngine>()
//       .method("refreshWorldTransform", &refreshWorldTransform)
//       .inherit<ky::BindingBase>()
//       .install("Engine");
//
// The class's function template has no callback of its own: instances come
// only from the native side (newInstance below), each with the two internal
// fields that wrap fills. Methods are prototype functions with the attribute
// DontDelete. The parent step names a base class in T's type record (and
// inherits the base's template, should the base be installed as a class of
// its own); install adds ky::BindingBase as a parent too. A class installs
// once per thread: a later install finds it installed and changes nothing.
//
// Use it inside an open HandleScope, on a thread with a current isolate.
#pragma once

#include <v8.h>

#include <vector>

#include "addons/scene/binding/ClassRecord.h"
#include "addons/scene/binding/TypeInfo.h"

namespace ky {

class BindingBase;

namespace internal {

// What ClassBuilder does, apart from the class's keys.
class ClassBuilderCore {
 protected:
  // Takes the current isolate (there must be one) and makes the template.
  ClassBuilderCore();

  void addMethod(const char* name, v8::FunctionCallback callback);
  void addAccessor(const char* name, v8::AccessorGetterCallback getter, v8::AccessorSetterCallback setter);
  void inheritFrom(ClassRecord& own, ClassRecord& base, TypeInfo& ownType, const TypeInfo& baseType);
  void install(const char* className, ClassRecord& record, TypeInfo& type, const TypeInfo& bindingBase);

 private:
  struct Method {
    const char* name;
    v8::FunctionCallback callback;
    v8::PropertyAttribute attributes;
  };
  struct Accessor {
    const char* name;
    v8::AccessorGetterCallback getter;
    v8::AccessorSetterCallback setter;
  };

  v8::Isolate* isolate_;
  v8::Local<v8::FunctionTemplate> template_;
  std::vector<Method> methods_;
  std::vector<Accessor> accessors_;
  ClassRecord* baseTemplate_ = nullptr;
};

}  // namespace internal

template <class T>
class ClassBuilder : private internal::ClassBuilderCore {
 public:
  ClassBuilder() = default;

  ClassBuilder& method(const char* name, v8::FunctionCallback callback) {
    addMethod(name, callback);
    return *this;
  }
  ClassBuilder& accessor(const char* name, v8::AccessorGetterCallback getter,
                         v8::AccessorSetterCallback setter = nullptr) {
    addAccessor(name, getter, setter);
    return *this;
  }
  template <class Base>
  ClassBuilder& inherit() {
    inheritFrom(classRecord<T>(), classRecord<Base>(), *internal::type_id<T>(), *internal::type_id<Base>());
    return *this;
  }
  void install(const char* className) {
    internal::ClassBuilderCore::install(className, classRecord<T>(), *internal::type_id<T>(),
                                        *internal::type_id<BindingBase>());
  }
};

// A new instance of T's installed class (with empty internal fields), made
// in the isolate's current context; empty when the class is not installed
// on this thread.
template <class T>
v8::MaybeLocal<v8::Object> newInstance(v8::Isolate* isolate) {
  ClassRecord& record = classRecord<T>();
  if (!record.installed) return {};
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Function> constructor;
  if (!record.functionTemplate.Get(isolate)->GetFunction(context).ToLocal(&constructor)) return {};
  return constructor->NewInstance(context);
}

}  // namespace ky
