// A reference-counted probe for tests of what holds SDK objects: it counts
// its references as any SDK object does and records when it is destroyed, so
// a test sees references taken and given back without reaching into the
// holder.
#pragma once

#include <atomic>

#include "media/api/IRkRoot.h"
#include "media/api/RkRoot.h"

namespace rk_lorvex::testing {

class RkCountingRoot final : public RkRoot<IRkRoot> {
 public:
  // `destroyed` is incremented once by the destructor; it must outlive the probe.
  explicit RkCountingRoot(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
  ~RkCountingRoot() override { m_destroyed.fetch_add(1); }

  // The current count, read by adding and dropping a reference.
  int32_t count() {
    AddRef();
    return Release();
  }

 private:
  std::atomic<int>& m_destroyed;
};

}  // namespace rk_lorvex::testing
