// A condition with its own mutex and a notify-anyway flag: a notification
// given with the flag makes the next wait return at once, even when nobody
// was waiting when it was given.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace halden::comm {

class Condition {
 public:
  static constexpr int kTimedOut = 138;  // the timed-out result of timedWait

  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Wakes every waiter. With `anyway`, a wait that starts later returns at once.
  void notifyAll(bool anyway = false);

  // Waits until notified or until `ms` milliseconds have passed: 0 when woken
  // (or the notify-anyway flag was set), kTimedOut otherwise. The
  // notify-anyway flag is clear afterwards.
  int timedWait(int64_t ms);

  // Clears a pending notify-anyway flag.
  void cancelAnyway() { anyway_.store(0); }
  // True while a notify-anyway flag waits for the next wait to consume it.
  bool anywayPending() const { return anyway_.load() != 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<uint32_t> anyway_{0};
};

}  // namespace halden::comm
