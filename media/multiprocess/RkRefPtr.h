// Holds one reference of an RkRefCount object: Release when it goes.
#pragma once

#include <utility>

template <class T>
class RkRefPtr {
 public:
  RkRefPtr() = default;
  // Takes over a reference the caller already owns (a new object's first).
  static RkRefPtr Adopt(T* object) {
    RkRefPtr p;
    p.object_ = object;
    return p;
  }
  // Takes a reference of its own.
  explicit RkRefPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  RkRefPtr(const RkRefPtr& other) : RkRefPtr(other.object_) {}
  RkRefPtr(RkRefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RkRefPtr& operator=(RkRefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~RkRefPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
