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

 protected:
  RkRoot() = default;

 private:
  std::atomic<int32_t> m_refCount{1};
};
