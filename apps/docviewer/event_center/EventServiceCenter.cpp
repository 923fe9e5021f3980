/*
 * Routes events and closures between threads through two task runners. A posted event becomes a UI
 * task that looks up the observers of its id and calls them; delayed closures wait in a map
 * ordered by due time until a timer thread hands them to the UI runner. Two locks split the state:
 * lock_ guards the observers, timerLock_ the delayed tasks and the stop flag.
 */
#include "apps/docviewer/event_center/EventServiceCenter.h"

#include <algorithm>
#include <cstdlib>

#include "apps/docviewer/log/ViewerLog.h"

namespace docviewer {

EventServiceCenter& EventServiceCenter::GetInstance() {
  static EventServiceCenter center;
  return center;
}

EventServiceCenter::EventServiceCenter(support::Clock& clock) : clock_(clock) {}

EventServiceCenter::~EventServiceCenter() {
  {
    std::lock_guard<std::mutex> lock(timerLock_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  // Joined with timerLock_ released, since the loop must take that lock again to see stopping_.
  // Tasks not yet due are dropped with the map.
  if (timer_.joinable()) timer_.join();
  std::lock_guard<std::mutex> lock(lock_);
  observers_.clear();
}

void EventServiceCenter::AddObserver(PagrinEventBaseObserver* observer, int eventId) {
  if (!observer) {
    WriteLog(kLogError, "EventServiceCenter", "Check failed: observer");
    CloseLog();
    std::abort();
  }
  std::lock_guard<std::mutex> lock(lock_);
  observers_[eventId].push_back(observer);
}

void EventServiceCenter::RemoveObserver(PagrinEventBaseObserver* observer, int eventId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = observers_.find(eventId);
  if (it == observers_.end()) return;
  auto& list = it->second;
  auto found = std::find(list.begin(), list.end(), observer);
  if (found != list.end()) list.erase(found);
}

size_t EventServiceCenter::observerCount(int eventId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = observers_.find(eventId);
  return it == observers_.end() ? 0 : it->second.size();
}

bool EventServiceCenter::Registered(PagrinEventBaseObserver* observer, int eventId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = observers_.find(eventId);
  return it != observers_.end() && std::find(it->second.begin(), it->second.end(), observer) != it->second.end();
}

void EventServiceCenter::PostEvent(int eventId, std::unique_ptr<EventPayload> payload) {
  // The payload rides with the task: freed with it when the task is dropped.
  auto shared = std::shared_ptr<EventPayload>(std::move(payload));
  RunTaskInUIThread([this, eventId, shared] { NotifyObservers(eventId, shared.get()); });
}

void EventServiceCenter::NotifyObservers(int eventId, EventPayload* payload) {
  // The list is copied so that OnEvent runs without lock_: an observer may then add or remove
  // registrations, which takes the same non-recursive lock. One added during the round is first
  // called in the next.
  std::vector<PagrinEventBaseObserver*> round;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = observers_.find(eventId);
    if (it != observers_.end()) round = it->second;
  }
  // An observer removed by an earlier one of this round (perhaps destroyed)
  // is skipped.
  for (PagrinEventBaseObserver* observer : round)
    if (Registered(observer, eventId)) observer->OnEvent(eventId, payload);
}

void EventServiceCenter::RunTaskInUIThread(Closure task) {
  if (ui_) ui_->PostTask(std::move(task));
}

void EventServiceCenter::RunTaskInJSThread(Closure task) {
  if (js_) js_->PostTask(std::move(task));
}

void EventServiceCenter::RunTaskInUIThreadDelayed(Closure task, int64_t delayUs) {
  if (!ui_) return;
  std::lock_guard<std::mutex> lock(timerLock_);
  if (stopping_) return;
  // At time 1000 a delay of 500 gives the key 1500; a negative delay counts as 0. Tasks with equal
  // keys keep their order of insertion.
  delayed_.emplace(clock_.nowUs() + std::max<int64_t>(delayUs, 0), std::move(task));
  if (!timer_.joinable()) timer_ = std::thread([this] { TimerLoop(); });
  timerWake_.notify_all();
}

void EventServiceCenter::TimerLoop() {
  std::unique_lock<std::mutex> lock(timerLock_);
  while (!stopping_) {
    if (delayed_.empty()) {
      timerWake_.wait(lock);
      continue;
    }
    auto first = delayed_.begin();
    if (clock_.nowUs() < first->first) {
      // A task added meanwhile wakes this wait, and the loop looks up the front again, as the new
      // one may be due earlier.
      clock_.waitUntil(timerWake_, lock, first->first);
      continue;
    }
    Closure task = std::move(first->second);
    delayed_.erase(first);
    // Released while posting, so that threads adding delayed tasks are not held up by the runner.
    lock.unlock();
    RunTaskInUIThread(std::move(task));
    lock.lock();
  }
}

}  // namespace docviewer
