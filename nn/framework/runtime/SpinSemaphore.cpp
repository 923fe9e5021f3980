/*
 * Keeps the uncontended path in user space: Signal raises an atomic count and Wait tries to lower
 * it during a bounded spin, so the kernel semaphore comes into play only once the count is below
 * zero.
 */
#include "nn/framework/runtime/SpinSemaphore.h"

#include <immintrin.h>
#include <sched.h>

#include <cerrno>
#include <new>

namespace drav {

SpinSemaphore::SpinSemaphore() {
  if (sem_init(&mKernel, 0, 0) != 0) throw std::bad_alloc();
}

SpinSemaphore::~SpinSemaphore() { sem_destroy(&mKernel); }

void SpinSemaphore::Signal() {
  if (mCount.fetch_add(1, std::memory_order_release) < 0) sem_post(&mKernel);
}

bool SpinSemaphore::tryTake() {
  int32_t count = mCount.load(std::memory_order_relaxed);
  while (count > 0) {
    if (mCount.compare_exchange_weak(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void SpinSemaphore::Wait() {
  if (tryTake()) return;
  for (int32_t round = 1; round <= PauseRounds + YieldRounds; ++round) {
    if (round <= PauseRounds) {
      _mm_pause();
    } else {
      sched_yield();
    }
    if (tryTake()) return;
  }
  // The decrement is unconditional: from 1 it takes a unit that just arrived, from 0 it leaves -1,
  // which makes the next Signal post.
  if (mCount.fetch_sub(1, std::memory_order_acquire) > 0) return;
  while (sem_wait(&mKernel) != 0 && errno == EINTR) {
  }
}

}  // namespace drav
