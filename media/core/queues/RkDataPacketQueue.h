// The packet queue between a demuxer thread and a decoder or subtitle thread.
#pragma once

#include <cstdint>

#include "media/core/queues/RkAVDataQueue.h"
#include "media/core/utils/RkPacketWrapper.h"

class RkDataPacketQueue : public RkAVDataQueue<RkPacketWrapper> {
 public:
  using RkAVDataQueue<RkPacketWrapper>::RkAVDataQueue;

  int getEmptyPacketWrapper(RkPacketWrapper** out) { return getEmptyWrapper(out); }
  void pushPacketWrapper(RkPacketWrapper* wrapper) { pushWrapper(wrapper); }
  int popPacketWrapper(RkPacketWrapper** out) { return popWrapper(out); }
  void recyclePacketWrapper(RkPacketWrapper* wrapper) { recycleWrapper(wrapper); }
  int32_t getPacketCount() { return getCount(); }

  // With leftDurationUs non-zero: drops the newest packets while more than
  // leftDurationUs is buffered, then reports the pts of the oldest and newest
  // packet left (0 and 0 when none is). With 0: reports the oldest packet's
  // pts through both (0 when empty) and empties the queue.
  void clearPacketQueueItemByDurationUs(int64_t leftDurationUs, int64_t* firstPts, int64_t* lastPts);
  // Drops the newest packets while the newest one ends at or after ptsUs.
  void clearPacketQueueItemByPtsUs(int64_t ptsUs);
};
