#include "media/core/utils/RkPlayerTimerThread.h"

#include <chrono>
#include <limits>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

constexpr const char* kPlayerTimerThreadTag = "RkPlayerTimerThread";

class RkCoreTimerClock final : public IRkTimerClock {
 public:
  int64_t nowUs() override { return static_cast<int64_t>(rkGetTickCountUs()); }
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    const int64_t delta = deadlineUs - nowUs();
    if (delta <= 0) return true;
    return cond.wait_for(lock, std::chrono::microseconds(delta)) == std::cv_status::timeout;
  }
};

}  // namespace

IRkTimerClock& rkDefaultTimerClock() {
  // Never destroyed, like the shared steady clock: worker threads that
  // outlive main may still read it while the exit handlers run.
  static RkCoreTimerClock* clock = new RkCoreTimerClock;
  return *clock;
}

RkPlayerTimerThread::RkPlayerTimerThread(IRkPlayerTimerThreadCallback* callback, IRkTimerClock* clock)
    : m_callback(callback), m_clock(clock ? clock : &rkDefaultTimerClock()) {
  const int64_t begin = m_clock->nowUs();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "Constructor, %p.", static_cast<void*>(this));
  // The callback is in place before the thread can read it.
  StartThread();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "StartThread timer cost: %lld us \n",
              static_cast<long long>(m_clock->nowUs() - begin));
}

RkPlayerTimerThread::~RkPlayerTimerThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "Destructor, %p.", static_cast<void*>(this));
  const int64_t begin = m_clock->nowUs();
  StopThread();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "StopThread timer cost: %lld us \n",
              static_cast<long long>(m_clock->nowUs() - begin));
}

void RkPlayerTimerThread::StartThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "Start thread.");
  if (m_thread.joinable()) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kPlayerTimerThreadTag, "Thread has been started already.");
    return;
  }
  m_running.store(true);
  m_thread = RkThread(&RkPlayerTimerThread::ThreadLoop, this);
  if (!m_thread.joinable()) {
    // No thread: timers added now would never fire.
    m_running.store(false);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kPlayerTimerThreadTag, "Thread failed to start.");
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "Thread has been started.");
}

void RkPlayerTimerThread::insertOrdered(const TimerEntry& entry) {
  auto it = m_timers.begin();
  while (it != m_timers.end() && it->deadlineUs <= entry.deadlineUs) ++it;
  m_timers.insert(it, entry);
}

int32_t RkPlayerTimerThread::AddTimer(int64_t delayUs, bool repeat) {
  if (!m_running.load()) return -1;
  const int64_t now = m_clock->nowUs();
  if (delayUs < 0 || now > std::numeric_limits<int64_t>::max() - delayUs) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  TimerEntry entry{delayUs, now + delayUs, m_nextTimerId++, repeat};
  insertOrdered(entry);
  // The loop must recompute its sleep when the earliest deadline moved.
  if (m_timers.front().deadlineUs == entry.deadlineUs) m_cond.notify_all();
  return entry.timerId;
}

void RkPlayerTimerThread::RemoveTimer(int32_t timerId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->timerId == timerId) {
      m_timers.erase(it);
      break;
    }
  }
  m_cond.notify_all();
}

void RkPlayerTimerThread::ClearTimers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timers.clear();
  m_cond.notify_all();
}

void RkPlayerTimerThread::StopThread() {
  const int64_t begin = m_clock->nowUs();
  m_running.exchange(false);
  ClearTimers();
  if (m_thread.joinable()) {
    if (m_thread.isSameThread(RkThread::currentThread())) {
      // Never a self-join: the loop sees the cleared flag and returns.
      m_thread.detach();
    } else {
      m_thread.join();
    }
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kPlayerTimerThreadTag, "Thread has been stopped already.");
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "Stop thread. time cost: %lld",
              static_cast<long long>(m_clock->nowUs() - begin));
}

bool RkPlayerTimerThread::Receive(TimerEntry& out) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_timers.empty()) {
    out = m_timers.front();
    const int64_t now = m_clock->nowUs();
    if (now >= out.deadlineUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "ThreadLoop timeout delta %lld, return true directly",
                  static_cast<long long>(out.deadlineUs - now));
      return true;
    }
    if (!m_clock->waitUntil(m_cond, lock, out.deadlineUs)) return false;
    // The wait can end after its deadline and after its timer was removed
    // (the wake-up and the time both came while this thread waited for the
    // lock): only a timer still first in line fires.
    return !m_timers.empty() && m_timers.front().timerId == out.timerId &&
           m_timers.front().deadlineUs == out.deadlineUs;
  }
  if (m_running.load()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "ThreadLoop empty wait");
    m_cond.wait(lock);
  }
  return false;
}

void RkPlayerTimerThread::ThreadLoop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "ThreadLoop enter.");
  while (m_running.load()) {
    TimerEntry expired{};
    if (!Receive(expired)) continue;
    if (m_callback) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "ThreadLoop timer_id_ %d timeout", expired.timerId);
      m_callback->onTimeout(this, expired.timerId);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only when still first: a timer the callback added before it keeps the
    // expired one waiting for its turn.
    if (!m_timers.empty() && m_timers.front().timerId == expired.timerId) {
      m_timers.pop_front();
      // Rescheduled from its previous deadline, not from when it fired.
      if (expired.bRepeat && expired.deadlineUs <= std::numeric_limits<int64_t>::max() - expired.intervalUs) {
        insertOrdered(TimerEntry{expired.intervalUs, expired.deadlineUs + expired.intervalUs, expired.timerId, true});
      }
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kPlayerTimerThreadTag, "ThreadLoop leave.");
}
