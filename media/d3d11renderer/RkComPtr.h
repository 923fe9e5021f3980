// An owned reference to a Direct3D or DXGI object: released when the holder
// goes, handed to creating calls through put().
#pragma once

#include <utility>

template <class T>
class RkComPtr {
 public:
  RkComPtr() = default;
  // Adopts a reference the caller holds.
  explicit RkComPtr(T* object) : m_object(object) {}
  RkComPtr(const RkComPtr&) = delete;
  RkComPtr& operator=(const RkComPtr&) = delete;
  RkComPtr(RkComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  RkComPtr& operator=(RkComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  ~RkComPtr() { reset(); }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

  // Releases what is held and gives the slot for an out parameter.
  T** put() {
    reset();
    return &m_object;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (m_object) std::exchange(m_object, nullptr)->Release();
  }
  // A new reference for a caller that keeps it.
  T* share() const {
    if (m_object) m_object->AddRef();
    return m_object;
  }

 private:
  T* m_object = nullptr;
};
