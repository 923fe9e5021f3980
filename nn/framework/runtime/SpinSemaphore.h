// A counting semaphore that spins before it sleeps: the count lives in an
// atomic, and the kernel semaphore is used only while it is negative (a
// thread is blocked). Chunks of a parallel loop submitted in quick
// succession are picked up without a kernel transition.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace drav {

class SpinSemaphore {
 public:
  static constexpr int32_t PauseRounds = 1000;
  static constexpr int32_t YieldRounds = 20;

  // Throws std::bad_alloc when the kernel semaphore cannot be made.
  SpinSemaphore();
  ~SpinSemaphore();
  SpinSemaphore(const SpinSemaphore&) = delete;
  SpinSemaphore& operator=(const SpinSemaphore&) = delete;

  // Adds one unit, waking a blocked waiter.
  void Signal();
  // Takes one unit: tries while spinning (pauses, then yields), then blocks.
  void Wait();

  // Units available (negative: threads blocked).
  int32_t Count() const { return mCount.load(std::memory_order_acquire); }

 private:
  bool tryTake();

  std::atomic<int32_t> mCount{0};
  sem_t mKernel;
};

}  // namespace drav
