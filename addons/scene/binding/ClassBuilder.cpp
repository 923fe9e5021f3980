/*
 * Gathers a class's methods and accessors first and writes them to a V8 function template only in
 * install. The template is made in the constructor and is dropped with the builder if the class
 * turns out to be installed already. The class record keeps the finished template for newInstance
 * and for derived classes.
 */
#include "addons/scene/binding/ClassBuilder.h"

#include "addons/scene/binding/Check.h"

namespace ky::internal {

namespace {

// Type record and native object, the two fields that wrap fills.
constexpr int kInternalFieldCount = 2;

}  // namespace

ClassBuilderCore::ClassBuilderCore() : isolate_(v8::Isolate::GetCurrent()) {
  KY_CHECK(isolate_ != nullptr);
  template_ = v8::FunctionTemplate::New(isolate_, nullptr, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0,
                                        v8::ConstructorBehavior::kAllow);
  template_->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
}

void ClassBuilderCore::addMethod(const char* name, v8::FunctionCallback callback) {
  methods_.push_back({name, callback, v8::DontDelete});
}

void ClassBuilderCore::addAccessor(const char* name, v8::AccessorGetterCallback getter,
                                   v8::AccessorSetterCallback setter) {
  accessors_.push_back({name, getter, setter});
}

void ClassBuilderCore::inheritFrom(ClassRecord& own, ClassRecord& base, TypeInfo& ownType, const TypeInfo& baseType) {
  // The base must be installed before this call for its prototype to be inherited; otherwise only
  // the type record learns of the parent. With several installed bases, the last one named wins.
  if (!own.installed && base.installed) baseTemplate_ = &base;
  addParent(ownType, baseType);
}

void ClassBuilderCore::install(const char* className, ClassRecord& record, TypeInfo& type,
                               const TypeInfo& bindingBase) {
  if (record.installed) return;
  template_->SetClassName(v8::String::NewFromUtf8(isolate_, className).ToLocalChecked());
  v8::Local<v8::ObjectTemplate> prototype = template_->PrototypeTemplate();
  for (const Method& method : methods_) {
    v8::Local<v8::FunctionTemplate> function =
        v8::FunctionTemplate::New(isolate_, method.callback, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0,
                                  v8::ConstructorBehavior::kAllow);
    prototype->Set(v8::String::NewFromUtf8(isolate_, method.name).ToLocalChecked(), function, method.attributes);
  }
  for (const Accessor& accessor : accessors_) {
    // Accessors go on the instance template, so each object has them itself, whereas methods are
    // shared through the prototype.
    template_->InstanceTemplate()->SetAccessor(v8::String::NewFromUtf8(isolate_, accessor.name).ToLocalChecked(),
                                               accessor.getter, accessor.setter);
  }
  if (baseTemplate_ != nullptr) template_->Inherit(baseTemplate_->functionTemplate.Get(isolate_));
  // The local handle ends with its HandleScope, so the record needs its own lasting reference.
  record.functionTemplate.Reset(isolate_, template_);
  addParent(type, bindingBase);
  // Set last, because newInstance takes this flag to mean that the template is ready.
  record.installed = true;
}

}  // namespace ky::internal
