// The one implementation of IRkRoot's counting, as a base for every SDK
// object: RkRoot<IRkFoo> implements IRkFoo's first three operations, the
// object supplies the rest. The count is the first field after the interface.
#pragma once

#include <atomic>
#include <cstdint>

template <class Interface>
class RkRoot : public Interface {
 public:
  RkRoot(const RkRoot&) = delete;
  RkRoot& operator=(const RkRoot&) = delete;

  int32_t AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

  int32_t Release() override {
    // acq_rel: the thread that deletes sees every write the other holders
    // made before they let go.
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete this;
    return count;
  }

  // Takes a reference unless the count already reached 0, for weak links:
  // an object whose destructor is under way must not come back.
  bool TryAddRef() {
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    while (count > 0) {
      if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 protected:
  RkRoot() = default;

 private:
  std::atomic<int32_t> m_refCount{1};
};
