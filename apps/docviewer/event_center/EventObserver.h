// Who hears events of the event center. An observing object keeps its
// registrations in an EventObserverList so that it can leave them all when
// it goes.
#pragma once

#include <utility>
#include <vector>

#include "apps/docviewer/event_center/EventPayload.h"

namespace docviewer {

class EventServiceCenter;

class PagrinEventBaseObserver {
 public:
  // On the UI thread; the payload (may be null) belongs to the center and
  // lives until every observer of the round has been called.
  virtual void OnEvent(int eventId, EventPayload* payload) = 0;
  virtual ~PagrinEventBaseObserver() = default;
};

class EventObserverList {
 public:
  explicit EventObserverList(EventServiceCenter& center) : center_(center) {}
  ~EventObserverList() { RemoveAll(); }
  EventObserverList(const EventObserverList&) = delete;
  EventObserverList& operator=(const EventObserverList&) = delete;

  void Add(PagrinEventBaseObserver* observer, int eventId);
  // Leaves the list as it is when the pair is not in it (the center is
  // still asked to remove it).
  void Remove(PagrinEventBaseObserver* observer, int eventId);
  void RemoveAll();
  size_t size() const { return pairs_.size(); }

 private:
  EventServiceCenter& center_;
  std::vector<std::pair<PagrinEventBaseObserver*, int>> pairs_;
};

// An observer that leaves every registration it made when destroyed.
class PagrinEventCommonObserver : public PagrinEventBaseObserver {
 public:
  explicit PagrinEventCommonObserver(EventServiceCenter& center) : observers_(center) {}
  ~PagrinEventCommonObserver() override { observers_.RemoveAll(); }

 protected:
  EventObserverList& observers() { return observers_; }

 private:
  EventObserverList observers_;
};

}  // namespace docviewer
