// The viewer's hub between threads: per event id the observers that hear it,
// delivery on the UI thread, and the hand-over of work to the UI thread and
// to the JS thread (the IPC client's send thread). Work posted before the
// target loop is known is dropped, as is a payload posted with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/docviewer/event_center/EventObserver.h"
#include "apps/docviewer/event_center/EventPayload.h"
#include "base/loop/TaskRunner.h"
#include "support/Clock.h"

namespace docviewer {

class EventServiceCenter {
 public:
  using Closure = std::function<void()>;

  // The process's center, made on first use.
  static EventServiceCenter& GetInstance();

  // A center of its own (tests); `clock` paces the delayed tasks.
  explicit EventServiceCenter(support::Clock& clock = support::steadyClock());
  ~EventServiceCenter();
  EventServiceCenter(const EventServiceCenter&) = delete;
  EventServiceCenter& operator=(const EventServiceCenter&) = delete;

  // Set once at start-up, before other threads post.
  void SetUiRunner(std::shared_ptr<base::TaskRunner> runner) { ui_ = std::move(runner); }
  void SetJsRunner(std::shared_ptr<base::TaskRunner> runner) { js_ = std::move(runner); }

  // A null observer is a fatal error. The same observer may be registered
  // more than once; it is then called once per registration.
  void AddObserver(PagrinEventBaseObserver* observer, int eventId);
  // Removes the first registration of the pair, if any.
  void RemoveObserver(PagrinEventBaseObserver* observer, int eventId);

  // Delivers the event on the UI thread; the payload is freed afterwards.
  void PostEvent(int eventId, std::unique_ptr<EventPayload> payload = nullptr);
  // The delivery itself (UI thread): every observer registered when it
  // starts, in registration order, except those removed meanwhile.
  void NotifyObservers(int eventId, EventPayload* payload);

  void RunTaskInUIThread(Closure task);
  void RunTaskInUIThreadDelayed(Closure task, int64_t delayUs);
  void RunTaskInJSThread(Closure task);

  // Registrations of one event id (tests).
  size_t observerCount(int eventId);

 private:
  void TimerLoop();
  bool Registered(PagrinEventBaseObserver* observer, int eventId);

  support::Clock& clock_;
  std::mutex lock_;
  std::map<int, std::vector<PagrinEventBaseObserver*>> observers_;
  std::shared_ptr<base::TaskRunner> ui_;
  std::shared_ptr<base::TaskRunner> js_;

  // Delayed UI tasks wait here for their time.
  std::mutex timerLock_;
  std::condition_variable timerWake_;
  std::multimap<int64_t, Closure> delayed_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace docviewer
