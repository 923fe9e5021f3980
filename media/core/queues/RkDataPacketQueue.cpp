/*
 * Trims a packet queue from its newest end, down to a buffered duration or back to a pts, under
 * the base queue's mutex. Both trims end by waking waiters, as a blocked writer may now have room.
 */
#include "media/core/queues/RkDataPacketQueue.h"

namespace {

// The pts of the oldest or the newest packet; 0 when there is none.
int64_t ptsAt(std::deque<RkPacketWrapper*>& queue, bool front) {
  int64_t pts = 0;
  if (!queue.empty()) (front ? queue.front() : queue.back())->getPacketInfo(nullptr, nullptr, &pts);
  return pts;
}

}  // namespace

void RkDataPacketQueue::clearPacketQueueItemByDurationUs(int64_t leftDurationUs, int64_t* firstPts,
                                                         int64_t* lastPts) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t first = 0;
  int64_t last = 0;
  // The result can fall below the target: four 40000 us packets trimmed to 100000 leave two, 80000
  // us.
  if (leftDurationUs != 0) {
    while (!queue_.empty() && bufferedDurationUs_ > leftDurationUs) removeBackLocked();
    first = ptsAt(queue_, true);
    last = ptsAt(queue_, false);
  } else {
    // Read before clearAllLocked deletes the wrappers.
    first = last = ptsAt(queue_, true);
    clearAllLocked();
  }
  if (firstPts) *firstPts = first;
  if (lastPts) *lastPts = last;
  cond_.notify_all();
}

void RkDataPacketQueue::clearPacketQueueItemByPtsUs(int64_t ptsUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!queue_.empty()) {
    int64_t duration = 0;
    int64_t pts = 0;
    queue_.back()->getPacketInfo(&duration, nullptr, &pts);
    // Saturating, so that an absurd pts or duration cannot overflow.
    int64_t end = 0;
    if (__builtin_add_overflow(pts, duration, &end)) end = duration > 0 ? INT64_MAX : INT64_MIN;
    // With ptsUs 100000, a packet ending at 100000 goes; one ending at 99999 stops the loop.
    if (end < ptsUs) break;
    removeBackLocked();
  }
  cond_.notify_all();
}
