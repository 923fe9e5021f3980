// The intrusively reference-counted base of the framework's shared objects
// and the holder that counts for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace drav {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  // Destroying an object that is still referenced is a failed check.
  virtual ~RefCounted();

  void AddRef() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when the count drops from 1 to 0.
  void Release() const {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t RefCount() const { return mRefCount.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int32_t> mRefCount{0};
};

// Holds one reference to a RefCounted object; copies share it.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  explicit RefPtr(T* object) : mObject(object) {
    if (mObject != nullptr) mObject->AddRef();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.mObject) {}
  RefPtr(RefPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(mObject, other.mObject);
    return *this;
  }
  ~RefPtr() {
    if (mObject != nullptr) mObject->Release();
  }

  T* get() const { return mObject; }
  T* operator->() const { return mObject; }
  T& operator*() const { return *mObject; }
  explicit operator bool() const { return mObject != nullptr; }

 private:
  T* mObject = nullptr;
};

}  // namespace drav
