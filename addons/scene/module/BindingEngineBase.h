// The base of every engine object's binding: the JavaScript object is a
// handler holder. It keeps one counted reference on its engine context and
// the creation result of its engine object (handler, block size, memory id,
// data; all zero when the engine refused), which it shows as `id` and, with
// a block, `buffer` and `memoryID`. When V8 collects it, the derived
// destructor destroys the engine object and uncounts it, then this one
// releases the context (the last reference takes the engine down).
#pragma once

#include <v8.h>

#include <cstdint>

#include "addons/scene/binding/BindingBase.h"
#include "addons/scene/binding/ClassBuilder.h"
#include "addons/scene/binding/Properties.h"
#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/EngineContext.h"

namespace tarvo::engine {

class BindingEngineBase : public ky::BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "BindingEngineBase";
  // The byte size reported to V8 for each engine object.
  static constexpr int64_t kWrapSize = 80;

  // Takes a counted reference on `context`.
  explicit BindingEngineBase(EngineContext& context);
  ~BindingEngineBase() override;

  // The name the engine's live-object counts know this class by.
  virtual const char* name() const;

  EngineContext& context() const { return *context_; }
  Handler handler() const { return created_.handler; }
  const CreationResult& created() const { return created_; }
  void setCreated(const CreationResult& created) { created_ = created; }

  // Counts a fresh object under its name while the engine counts live
  // objects; its destructor undoes it with uncount.
  void count() const;

 protected:
  void uncount() const;

 private:
  EngineContext* context_;
  CreationResult created_;
};

// Wraps `object` (fresh, its creation result set) into a new instance of
// its class T and sets the instance's id, buffer and memoryID.
template <class T>
v8::Local<v8::Object> publishEngineObject(v8::Isolate* isolate, T* object) {
  v8::Local<v8::Object> instance = ky::newInstance<T>(isolate).ToLocalChecked();
  object->wrap(isolate, instance, ky::internal::type_id<T>(), T::kWrapSize);
  const CreationResult& created = object->created();
  ky::setCreationResult(isolate, instance,
                        {created.handler, created.block.size, created.block.memoryId, created.block.data},
                        object->context().core().sharedMemory());
  return instance;
}

}  // namespace tarvo::engine
