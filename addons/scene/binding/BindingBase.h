// The base of every native object that a JavaScript object stands for.
//
// Wrap joins the native object to one JavaScript object of an installed
// class: the object's internal field 0 gets the native class's type record,
// field 1 the native object, and the runtime keeps a weak handle to the
// JavaScript object and reports the native object's size to V8 as external
// memory. When V8 collects the JavaScript object, a first weak pass clears
// the handle and a second pass deletes the native object, whose destructor
// takes the size back. No operation unwraps or re-wraps an object.
//
// Objects still wrapped when their node environment ends (a Worker that
// stops, the process leaving its event loop) are deleted by the
// environment's clean-up (EnvironmentCleanup.h), so what they hold (engine
// threads and memory) goes with them.
//
// Everything here runs on the JavaScript thread of the object's isolate.
#pragma once

#include <v8.h>

#include <cstdint>

#include "addons/scene/binding/TypeInfo.h"

namespace ky {

class BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "ky::BindingBase";

  BindingBase() = default;
  // Takes back the external memory reported at wrap. A derived destructor
  // releases what it holds first.
  virtual ~BindingBase();
  BindingBase(const BindingBase&) = delete;
  BindingBase& operator=(const BindingBase&) = delete;

  // Called as the last step of wrap; nothing here.
  virtual void wrapped();
  // Reports `delta` more bytes to V8, and returns the low 32 bits of the
  // isolate's external memory total after it.
  virtual int32_t adjustExternalMemory(int32_t delta);
  // This object seen as the interface `type` names, or null (here: null for
  // every type).
  virtual void* queryInterface(const internal::TypeInfo* type);

  // Joins this object to `object` (an instance of an installed class, with
  // its two internal fields) under `type`, and reports `size` bytes of
  // external memory. An object is wrapped once: a second wrap ends the
  // process.
  void wrap(v8::Isolate* isolate, v8::Local<v8::Object> object, internal::TypeInfo* type, int64_t size);
  // The wrapping JavaScript object; only while it is alive.
  v8::Local<v8::Object> self() const;

  v8::Isolate* isolate() const { return isolate_; }
  const internal::TypeInfo* typeRecord() const { return type_; }
  bool released() const { return released_ != 0; }
  int64_t reportedExternalMemory() const { return v8MemoryAdjustSize_; }

 private:
  struct WeakCell;
  friend void releaseWrappedObjects();
  static void firstWeakPass(const v8::WeakCallbackInfo<WeakCell>& info);
  static void secondWeakPass(const v8::WeakCallbackInfo<WeakCell>& info);

  internal::TypeInfo* type_ = nullptr;
  v8::Global<v8::Object> thisObject_;
  v8::Isolate* isolate_ = nullptr;
  int64_t v8MemoryAdjustSize_ = 0;
  int64_t init_memory_adjust_size_ = 0;
  uint8_t released_ = 0;
  // The weak callbacks' parameter: it outlives this object when a second
  // pass is still due after an early delete.
  WeakCell* cell_ = nullptr;
};

// Deletes every object still wrapped on this thread (see above); each one's
// JavaScript object is no longer joined to it. Used by the environment's
// clean-up.
void releaseWrappedObjects();
// How many objects are wrapped on this thread and not yet deleted.
size_t wrappedObjectCount();

}  // namespace ky
