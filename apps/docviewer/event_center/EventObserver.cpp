/*
 * Mirrors the registrations made at the event center in a local list of pairs, so that one call
 * can undo them all. A pair added twice is held twice, and Remove takes out one entry at a time.
 */
#include "apps/docviewer/event_center/EventObserver.h"

#include <algorithm>

#include "apps/docviewer/event_center/EventServiceCenter.h"

namespace docviewer {

void EventObserverList::Add(PagrinEventBaseObserver* observer, int eventId) {
  pairs_.emplace_back(observer, eventId);
  center_.AddObserver(observer, eventId);
}

void EventObserverList::Remove(PagrinEventBaseObserver* observer, int eventId) {
  auto found = std::find(pairs_.begin(), pairs_.end(), std::make_pair(observer, eventId));
  if (found != pairs_.end()) pairs_.erase(found);
  center_.RemoveObserver(observer, eventId);
}

void EventObserverList::RemoveAll() {
  for (const auto& [observer, eventId] : pairs_) center_.RemoveObserver(observer, eventId);
  pairs_.clear();
  pairs_.shrink_to_fit();
}

}  // namespace docviewer
