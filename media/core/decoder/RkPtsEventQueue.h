// Carries the events of packets (which arrive in decode order) over to the
// frames (which leave in presentation order): events are stored under the
// pts of the packet that carried them, and a frame of pts P takes every
// stored entry whose pts is not above P. An event thus rides on the first
// frame whose pts reaches its packet's pts. Used on the decoder thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/core/utils/RkAVDataEvents.h"

template <class E>
class RkPtsEventQueue {
 public:
  explicit RkPtsEventQueue(std::string tag);
  virtual ~RkPtsEventQueue();
  RkPtsEventQueue(const RkPtsEventQueue&) = delete;
  RkPtsEventQueue& operator=(const RkPtsEventQueue&) = delete;

  // Starting queue: gathers the event; with a known pts (not INT64_MIN)
  // stores what was gathered under it, even nothing, and starts again.
  void pushStartingEventPair(int64_t ptsUs, const E& event);
  // Ending queue: stores the event under the pts; without one (the end of
  // stream wrapper has no packet) the event waits for the end of the drain
  // that every ending event starts (pop(INT64_MAX)): the frame with the
  // largest pts need not be the last one out of the decoder.
  void pushEndingEventPair(int64_t ptsUs, const E& event);
  // Everything stored under a pts not above `ptsUs`, merged.
  E pop(int64_t ptsUs);
  void clear();

  int64_t maxPtsUs() const { return maxPtsUs_; }
  size_t size() const { return heap_.size(); }

 private:
  using Entry = std::pair<int64_t, E>;
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const { return a.first > b.first; }
  };
  void pushEntry(int64_t ptsUs, const E& event);
  void raiseMax(int64_t ptsUs);

  std::string tag_;
  std::vector<Entry> heap_;  // min-heap by pts
  int64_t maxPtsUs_;
  E events_;  // starting events gathered until a pts is known
};

using RkStartingEventQueue = RkPtsEventQueue<RkAVDataStartingEvent>;
using RkEndingEventQueue = RkPtsEventQueue<RkAVDataEndingEvent>;

extern template class RkPtsEventQueue<RkAVDataStartingEvent>;
extern template class RkPtsEventQueue<RkAVDataEndingEvent>;

// What the track decoder does after the decode step of one packet (pts
// INT64_MIN when the step had no packet): the pending starting event goes
// under a known pts (or waits for the next packet), the pending ending event
// is stored (until the drain ends when the pts is unknown), and a
// packet with a known pts gets an entry even without events, so that every
// frame finds the entries of the packets before it.
void rkPushPendingEvents(RkStartingEventQueue& starting, RkEndingEventQueue& ending, int64_t ptsUs,
                         RkAVDataStartingEvent& pendingStarting, RkAVDataEndingEvent& pendingEnding);
