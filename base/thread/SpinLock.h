// A one-word spin lock for critical sections of a few instructions.
#pragma once

#include <atomic>
#include <cstdint>

namespace halden::comm {

class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  bool try_lock();
  void unlock() { word_.store(0, std::memory_order_release); }
  bool islocked() const { return word_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<uint32_t> word_{0};
};

}  // namespace halden::comm
