/*
 * Ties the life of a native object to its JavaScript object. Deletion comes either from V8's two
 * weak passes or from an earlier direct delete, and the small heap cell shared by both paths keeps
 * them from freeing anything twice. Each wrapped object is also listed in a per-thread set, which
 * the clean-up walks.
 */
#include "addons/scene/binding/BindingBase.h"

#include <unordered_set>
#include <vector>

#include "addons/scene/binding/Check.h"

namespace ky {

namespace {

constexpr int kTypeField = 0;
constexpr int kObjectField = 1;

std::unordered_set<BindingBase*>& wrappedObjects() {
  thread_local std::unordered_set<BindingBase*> objects;
  return objects;
}

}  // namespace

struct BindingBase::WeakCell {
  BindingBase* object;  // null once the object was deleted before its second pass
};

BindingBase::~BindingBase() {
  if (cell_ != nullptr) {
    if (released_ == 0) {
      // Deleted before V8 collected its JavaScript object (the
      // environment's clean-up): that object no longer leads here, and no
      // callback can come once the handle is gone.
      v8::HandleScope scope(isolate_);
      v8::Local<v8::Object> object = thisObject_.Get(isolate_);
      object->SetAlignedPointerInInternalField(kTypeField, nullptr);
      object->SetAlignedPointerInInternalField(kObjectField, nullptr);
      thisObject_.Reset();
      delete cell_;
    } else {
      cell_->object = nullptr;  // the pending second pass frees the cell
    }
    cell_ = nullptr;
  }
  wrappedObjects().erase(this);
  // Later adjustments must be undone by now: after a wrap with 100 and +50, a -50 is due before
  // this point, or the process ends. An object never wrapped passes with 0 on both sides.
  KY_CHECK(v8MemoryAdjustSize_ == init_memory_adjust_size_);
  if (isolate_ != nullptr) isolate_->AdjustAmountOfExternalAllocatedMemory(-v8MemoryAdjustSize_);
  isolate_ = nullptr;
}

void BindingBase::wrapped() {}

// Needs a wrapped object, since isolate_ is null before that.
int32_t BindingBase::adjustExternalMemory(int32_t delta) {
  const int64_t total = isolate_->AdjustAmountOfExternalAllocatedMemory(delta);
  v8MemoryAdjustSize_ += delta;
  KY_CHECK(v8MemoryAdjustSize_ >= 0);
  // Keeps the low 32 bits: a total of 0x100000005 returns 5.
  return static_cast<int32_t>(static_cast<uint32_t>(total));
}

void* BindingBase::queryInterface(const internal::TypeInfo*) { return nullptr; }

void BindingBase::wrap(v8::Isolate* isolate, v8::Local<v8::Object> object, internal::TypeInfo* type, int64_t size) {
  KY_CHECK(v8MemoryAdjustSize_ == 0);
  KY_CHECK(!isolate_);
  KY_CHECK(thisObject_.IsEmpty());
  KY_CHECK(object->InternalFieldCount() > 0);
  isolate_ = isolate;
  v8MemoryAdjustSize_ = init_memory_adjust_size_ = size;
  object->SetAlignedPointerInInternalField(kTypeField, type);
  object->SetAlignedPointerInInternalField(kObjectField, this);
  type_ = type;
  cell_ = new WeakCell{this};
  thisObject_.Reset(isolate, object);
  thisObject_.SetWeak(cell_, firstWeakPass, v8::WeakCallbackType::kParameter);
  wrappedObjects().insert(this);
  isolate->AdjustAmountOfExternalAllocatedMemory(size);
  // Runs last, so an override can already use self() and isolate().
  wrapped();
}

v8::Local<v8::Object> BindingBase::self() const {
  KY_CHECK(isolate_);
  KY_CHECK(!thisObject_.IsEmpty());
  return thisObject_.Get(isolate_);
}

void BindingBase::firstWeakPass(const v8::WeakCallbackInfo<WeakCell>& info) {
  BindingBase* object = info.GetParameter()->object;
  if (object == nullptr || object->released_ != 0) return;
  object->released_ = 1;
  // V8 requires the first pass to reset the handle and allows no other V8 calls there. The delete
  // waits for the second pass because the destructor calls into V8.
  object->thisObject_.Reset();
  info.SetSecondPassCallback(secondWeakPass);
}

void BindingBase::secondWeakPass(const v8::WeakCallbackInfo<WeakCell>& info) {
  WeakCell* cell = info.GetParameter();
  BindingBase* object = cell->object;
  delete cell;
  if (object == nullptr) return;
  // Cleared so that the destructor skips its cell branch; the cell is already freed.
  object->cell_ = nullptr;
  delete object;
}

void releaseWrappedObjects() {
  // Works on a copy, as each destructor erases its object from the set and would invalidate the
  // iterator.
  const std::vector<BindingBase*> objects(wrappedObjects().begin(), wrappedObjects().end());
  for (BindingBase* object : objects) delete object;
}

size_t wrappedObjectCount() { return wrappedObjects().size(); }

}  // namespace ky
