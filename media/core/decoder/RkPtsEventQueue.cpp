/*
 * Keeps stream events in a heap ordered by pts, so that events pushed with packets can be taken
 * out by the frames that come later. Starting events are first merged into events_ and enter the
 * heap once a pts is known; ending events enter at once, under INT64_MAX when they have no pts.
 * pop merges the entries that are due into one event, and clear drops entries, maximum and
 * gathered events together. rkPushPendingEvents feeds both queues for one packet and resets the
 * pending events it has handed over.
 */
#include "media/core/decoder/RkPtsEventQueue.h"

#include <algorithm>
#include <climits>

#include "media/core/utils/RkCoreLog.h"

namespace {
// Lines about metadata-only events stay out of normal logs.
template <class E>
RkLogLevel ptsEventQueueLevelFor(const E& event) {
  return event.containsOnlyMetadata() ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO;
}
}  // namespace

template <class E>
RkPtsEventQueue<E>::RkPtsEventQueue(std::string tag) : tag_(std::move(tag)), maxPtsUs_(INT64_MIN) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Constructor.");
  events_.reset();
}

template <class E>
RkPtsEventQueue<E>::~RkPtsEventQueue() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Destructor.");
}

template <class E>
void RkPtsEventQueue<E>::raiseMax(int64_t ptsUs) {
  // Both extremes are markers rather than times: INT64_MIN means no pts, and INT64_MAX is the key
  // of an ending event without one. Popping does not lower the maximum; only clear resets it.
  if (ptsUs != INT64_MIN && ptsUs != INT64_MAX && (maxPtsUs_ == INT64_MIN || ptsUs > maxPtsUs_)) maxPtsUs_ = ptsUs;
}

template <class E>
void RkPtsEventQueue<E>::pushEntry(int64_t ptsUs, const E& event) {
  heap_.emplace_back(ptsUs, event);
  // Later turns the standard max-heap into a min-heap, so the front is the smallest pts: pushes at
  // 80000, 0 and 40000 leave 0 in front.
  std::push_heap(heap_.begin(), heap_.end(), Later());
  raiseMax(ptsUs);
}

template <class E>
void RkPtsEventQueue<E>::pushStartingEventPair(int64_t ptsUs, const E& event) {
  if (event.typeFlags) {
    const RkLogLevel level =
        event.containsOnlyMetadata() && events_.containsOnlyMetadata() ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO;
    RK_CORE_LOG(level, tag_.c_str(), "Got startingEvent %s, ptsUs %lld, m_events %s.", event.toString().c_str(),
                static_cast<long long>(ptsUs), events_.toString().c_str());
  }
  events_.merge(event);
  if (ptsUs == INT64_MIN) return;
  if (events_.typeFlags)
    RK_CORE_LOG(ptsEventQueueLevelFor(events_), tag_.c_str(), "Push startingEvent %s, ptsUs %lld.",
                events_.toString().c_str(),
                static_cast<long long>(ptsUs));
  pushEntry(ptsUs, events_);
  events_.reset();
}

template <class E>
void RkPtsEventQueue<E>::pushEndingEventPair(int64_t ptsUs, const E& event) {
  if (event.typeFlags)
    RK_CORE_LOG(ptsEventQueueLevelFor(event), tag_.c_str(), "Got endingEvent %s, ptsUs %lld, m_maxPtsUs %lld.",
                event.toString().c_str(), static_cast<long long>(ptsUs), static_cast<long long>(maxPtsUs_));
  // Reordered frames and frames without a pts (the last of an AVI with
  // B-frames) may still follow the one with the largest pts.
  if (ptsUs == INT64_MIN) ptsUs = INT64_MAX;
  if (event.typeFlags)
    RK_CORE_LOG(ptsEventQueueLevelFor(event), tag_.c_str(), "Push endingEvent %s, ptsUs %lld.",
                event.toString().c_str(),
                static_cast<long long>(ptsUs));
  pushEntry(ptsUs, event);
}

template <class E>
E RkPtsEventQueue<E>::pop(int64_t ptsUs) {
  E result;
  result.reset();
  // With entries at 0, 40000 and 80000, pop(40000) merges the first two and leaves the third.
  // pop(INT64_MIN) takes nothing, since no entry is stored under that value.
  while (!heap_.empty() && heap_.front().first <= ptsUs) {
    // pop_heap only moves the smallest entry to the back of the vector, so the merge has to happen
    // before pop_back destroys it.
    std::pop_heap(heap_.begin(), heap_.end(), Later());
    Entry& entry = heap_.back();
    if (entry.second.typeFlags)
      RK_CORE_LOG(ptsEventQueueLevelFor(entry.second), tag_.c_str(), "Pop one event %s, ptsUs %lld.",
                  entry.second.toString().c_str(), static_cast<long long>(entry.first));
    result.merge(entry.second);
    heap_.pop_back();
  }
  if (result.typeFlags)
    RK_CORE_LOG(ptsEventQueueLevelFor(result), tag_.c_str(), "Pop events %s, ptsUs %lld.", result.toString().c_str(),
                static_cast<long long>(ptsUs));
  return result;
}

template <class E>
void RkPtsEventQueue<E>::clear() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Clear.");
  heap_.clear();
  maxPtsUs_ = INT64_MIN;
  events_.reset();
}

template class RkPtsEventQueue<RkAVDataStartingEvent>;
template class RkPtsEventQueue<RkAVDataEndingEvent>;

void rkPushPendingEvents(RkStartingEventQueue& starting, RkEndingEventQueue& ending, int64_t ptsUs,
                         RkAVDataStartingEvent& pendingStarting, RkAVDataEndingEvent& pendingEnding) {
  const bool known = ptsUs != INT64_MIN;
  if (known) {
    // With flags: stored under the pts; without: an empty entry marks the packet.
    starting.pushStartingEventPair(ptsUs, pendingStarting);
    pendingStarting.reset();
  }
  // Flags without a pts stay pending for the next packet.
  if (pendingEnding.typeFlags || known) {
    ending.pushEndingEventPair(ptsUs, pendingEnding);
    pendingEnding.reset();
  }
}
