// An intrusive, atomic reference count. A new object starts with count 1,
// owned by its creator; the last Release deletes it through DeleteThis.
#pragma once

#include <atomic>
#include <cstdint>

class RkRefCount {
 public:
  virtual int32_t AddRef();
  // The count after the decrement; at 0 the object is gone.
  virtual int32_t Release();
  virtual ~RkRefCount() = default;
  virtual void DeleteThis();

  // Takes a reference unless the count has already reached 0 (the object is
  // being deleted): for code that reaches the object without holding one.
  bool TryAddRef();

 protected:
  RkRefCount() = default;
  RkRefCount(const RkRefCount&) = delete;
  RkRefCount& operator=(const RkRefCount&) = delete;

 private:
  std::atomic<int32_t> count_{1};
};
