// A host callback pointer that request handlers call while setters replace
// it from other threads. Once Set returns, no handler is still in a call of
// the callback it replaced (a host may free its listener right after clearing
// it), except a call running on the setter's own thread, which it cannot wait
// for.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

template <class T>
class RkGuardedCallback {
 public:
  void Set(T* callback) {
    std::unique_lock<std::mutex> lock(mutex_);
    callback_ = callback;
    const std::thread::id self = std::this_thread::get_id();
    ++settersWaiting_;
    idle_.wait(lock, [&] { return inCall_.empty() || (inCall_.size() == 1 && inCall_.count(self) == 1); });
    --settersWaiting_;
  }

  // Runs `call` with the callback when one is set; false when none is.
  template <class Invoke>
  bool Call(Invoke call) {
    const std::thread::id self = std::this_thread::get_id();
    T* callback = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = callback_;
      if (!callback) return false;
      ++inCall_[self];
    }
    struct Leave {
      RkGuardedCallback& owner;
      std::thread::id self;
      ~Leave() {
        std::lock_guard<std::mutex> lock(owner.mutex_);
        if (--owner.inCall_[self] == 0) owner.inCall_.erase(self);
        owner.idle_.notify_all();
      }
    } leave{*this, self};
    call(callback);
    return true;
  }

  bool IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_ != nullptr;
  }
  // Setters waiting for calls of a replaced callback to end (for tests).
  int SettersWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return settersWaiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  T* callback_ = nullptr;
  // Threads in a call of the callback, with their depth.
  std::map<std::thread::id, int> inCall_;
  int settersWaiting_ = 0;
};
