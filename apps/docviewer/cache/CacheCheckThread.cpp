/*
 * Hands settings from callers to one worker thread through a single slot, pending_, guarded by
 * mutex_. Request fills the slot and starts the thread on first use; run empties it and does the
 * pass without the lock. Worker and WaitIdle share one condition variable, hence notify_all.
 */
#include "apps/docviewer/cache/CacheCheckThread.h"

#include <pthread.h>

namespace docviewer {

CacheCheckThread::~CacheCheckThread() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    pending_.reset();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CacheCheckThread::Request(CacheFolderPassSettings settings) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (stopping_) return;
  pending_ = std::move(settings);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
}

void CacheCheckThread::WaitIdle() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return !running_ && !pending_; });
}

void CacheCheckThread::run() {
  pthread_setname_np(pthread_self(), "check_cache_thr");
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || pending_.has_value(); });
    if (stopping_) return;
    CacheFolderPassSettings settings = std::move(*pending_);
    pending_.reset();
    // Set before the lock is released; otherwise WaitIdle could see an empty slot and return while
    // the pass is starting.
    running_ = true;
    hold.unlock();
    const auto kept = CheckCacheFolders(settings);
    // Runs unlocked, so it may call Request, but WaitIdle here would never return: running_ is
    // still true.
    if (onPassDone) onPassDone(kept);
    hold.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace docviewer
