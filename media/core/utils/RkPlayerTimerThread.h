#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "media/core/utils/RkThread.h"
#include "support/Clock.h"

class RkPlayerTimerThread;

// Receives each expiry, on the timer thread, without the timer lock held:
// it may add or remove timers.
class IRkPlayerTimerThreadCallback {
 public:
  virtual ~IRkPlayerTimerThreadCallback() = default;
  virtual int32_t onTimeout(RkPlayerTimerThread* timerThread, int32_t timerId) = 0;
};

// The time source of a timer thread and the way it sleeps on it: the
// project's shared clock interface. The default follows the core's monotonic
// microsecond clock; tests supply a manual one so that no test has to sleep
// in real time.
using IRkTimerClock = support::Clock;

// The core's clock: rkGetTickCountUs, with real condition-variable waits.
IRkTimerClock& rkDefaultTimerClock();

// Gives the player thread one-shot and repeating timers without blocking
// it: one thread keeps the timers ordered by deadline, sleeps until the
// earliest one or until the list changes, and reports each expiry.
class RkPlayerTimerThread {
 public:
  // Starts the thread. `clock` (not owned) must outlive the timer thread;
  // null means the core's clock.
  explicit RkPlayerTimerThread(IRkPlayerTimerThreadCallback* callback, IRkTimerClock* clock = nullptr);
  ~RkPlayerTimerThread();
  RkPlayerTimerThread(const RkPlayerTimerThread&) = delete;
  RkPlayerTimerThread& operator=(const RkPlayerTimerThread&) = delete;

  void StartThread();
  // The timer's id, or -1 for a negative or overflowing delay and when the
  // thread is not running (nobody would ever fire the timer).
  int32_t AddTimer(int64_t delayUs, bool repeat);
  void RemoveTimer(int32_t timerId);
  void ClearTimers();
  void StopThread();

  bool isRunning() const { return m_running.load(); }

 private:
  struct TimerEntry {
    int64_t intervalUs;
    int64_t deadlineUs;
    int32_t timerId;
    bool bRepeat;
  };

  void ThreadLoop();
  bool Receive(TimerEntry& out);
  // Inserts after every entry with an equal or earlier deadline (lock held).
  void insertOrdered(const TimerEntry& entry);

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::list<TimerEntry> m_timers;
  RkThread m_thread;
  std::atomic<bool> m_running{false};
  int32_t m_nextTimerId = 0;
  IRkPlayerTimerThreadCallback* m_callback;
  IRkTimerClock* m_clock;
};
