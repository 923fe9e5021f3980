/*
 * Offers one reader-writer lock interface over two implementations, both of which put waiting
 * writers before new readers. CreateRWLock takes the pthread one when the probe finds that this
 * preference can be set, and otherwise the portable one, built from a mutex and two
 * GenerationConditions. The probe's answer is kept for the process, and tests can override it.
 */
#include "apps/docviewer/office_view/RWLock.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace docviewer {
namespace {

class SystemRWLock final : public RWLockWrapper {
 public:
  SystemRWLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // With this kind, a thread that already holds the read lock must not take it again: a writer
    // queued in between would block both.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~SystemRWLock() override { pthread_rwlock_destroy(&lock_); }
  void WriteLock() override { pthread_rwlock_wrlock(&lock_); }
  void WriteUnlock() override { pthread_rwlock_unlock(&lock_); }
  void ReadLock() override { pthread_rwlock_rdlock(&lock_); }
  void ReadUnlock() override { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// A condition with two generations of waiters. Waking all releases only the
// generation that was waiting at the time; threads that start waiting after
// it count in the other generation and keep waiting. Waking one lets a single
// waiter of either generation through.
class GenerationCondition {
 public:
  // Called with the caller's lock held. The waiter is counted before that lock is released, so a
  // wake that follows the release finds it; the flags stay set until used, so a wake before the
  // actual sleep is not lost.
  void Wait(std::unique_lock<std::mutex>& callerLock) {
    int generation;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      generation = generation_;
      ++waiters_[generation];
    }
    callerLock.unlock();
    {
      std::unique_lock<std::mutex> guard(mutex_);
      changed_.wait(guard, [&] { return wakeOne_ || released_[generation]; });
      bool byGeneration = true;
      if (wakeOne_) {
        wakeOne_ = false;
        byGeneration = false;
      }
      --waiters_[generation];
      // The last thread let out by its generation clears the flag, so that threads counted under
      // the same number later have to wait again.
      if (byGeneration && waiters_[generation] == 0) released_[generation] = false;
    }
    // mutex_ is already free here. Wakers take the caller's lock first and mutex_ second, so
    // holding mutex_ while waiting for the caller's lock could deadlock.
    callerLock.lock();
  }

  bool HasWaiters() {
    std::lock_guard<std::mutex> guard(mutex_);
    return waiters_[0] + waiters_[1] > 0;
  }

  void WakeOne() {
    std::lock_guard<std::mutex> guard(mutex_);
    wakeOne_ = true;
    // Everyone rechecks, the first to run takes wakeOne_, and the others go back to sleep.
    changed_.notify_all();
  }

  void WakeAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    const int releasing = generation_;
    generation_ ^= 1;
    // With three waiters in generation 0, newcomers now count in 1 and the third to leave resets
    // the flag. With no waiters the flag stays down, as nobody would be there to clear it.
    if (waiters_[releasing] > 0) {
      released_[releasing] = true;
      changed_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiters_[2] = {0, 0};
  bool released_[2] = {false, false};
  bool wakeOne_ = false;
  int generation_ = 0;
};

// state_ guards the four counters and flags, and waits are loops because a woken thread must check
// them again.
class PortableRWLock final : public RWLockWrapper {
 public:
  void WriteLock() override {
    std::unique_lock<std::mutex> lock(state_);
    if (writerActive_ || activeReaders_ > 0) {
      // The writer stays counted until it gets the lock, through repeated waits too, and that
      // count is what holds new readers back.
      ++waitingWriters_;
      while (writerActive_ || activeReaders_ > 0) writers_.Wait(lock);
      --waitingWriters_;
    }
    writerActive_ = true;
  }

  void WriteUnlock() override {
    std::unique_lock<std::mutex> lock(state_);
    writerActive_ = false;
    if (waitingWriters_ > 0) {
      // A counted writer may already have left Wait and be about to recheck by itself; no wake is
      // then left over for a later one.
      if (writers_.HasWaiters()) writers_.WakeOne();
    } else if (waitingReaders_ > 0) {
      readers_.WakeAll();
    }
  }

  void ReadLock() override {
    std::unique_lock<std::mutex> lock(state_);
    if (writerActive_ || waitingWriters_ > 0) {
      ++waitingReaders_;
      while (writerActive_ || waitingWriters_ > 0) readers_.Wait(lock);
      --waitingReaders_;
    }
    ++activeReaders_;
  }

  void ReadUnlock() override {
    std::unique_lock<std::mutex> lock(state_);
    --activeReaders_;
    // Only the last reader out can make room for a writer.
    if (activeReaders_ == 0 && waitingWriters_ > 0 && writers_.HasWaiters()) writers_.WakeOne();
  }

 private:
  std::mutex state_;
  GenerationCondition readers_;
  GenerationCondition writers_;
  int activeReaders_ = 0;
  bool writerActive_ = false;
  int waitingReaders_ = 0;
  int waitingWriters_ = 0;
};

// -1 unknown, 0 absent, 1 present; a forced answer overrides the probe.
std::atomic<int> probed{-1};
std::atomic<int> forced{-1};

bool probeSystemLock() {
  pthread_rwlockattr_t attr;
  if (pthread_rwlockattr_init(&attr) != 0) return false;
  const bool ok = pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) == 0;
  pthread_rwlockattr_destroy(&attr);
  return ok;
}

}  // namespace

bool SystemRWLockAvailable() {
  const int force = forced.load();
  if (force >= 0) return force == 1;
  int known = probed.load();
  if (known < 0) {
    known = probeSystemLock() ? 1 : 0;
    probed.store(known);
  }
  return known == 1;
}

std::unique_ptr<RWLockWrapper> CreateRWLock() {
  return SystemRWLockAvailable() ? CreateSystemRWLock() : CreatePortableRWLock();
}

std::unique_ptr<RWLockWrapper> CreateSystemRWLock() { return std::make_unique<SystemRWLock>(); }
std::unique_ptr<RWLockWrapper> CreatePortableRWLock() { return std::make_unique<PortableRWLock>(); }

void ForceRWLockProbeForTesting(bool available) { forced.store(available ? 1 : 0); }
// Drops the forced answer only; a probe result already kept is used again.
void ResetRWLockProbeForTesting() { forced.store(-1); }

}  // namespace docviewer
