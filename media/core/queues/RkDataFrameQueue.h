// The frame queue between a decoder and a render manager. Its owner appends,
// recycles and starts through the generic operations; a frame counts with
// its duration and no bytes.
#pragma once

#include <cstdint>

#include "media/core/queues/RkAVDataQueue.h"
#include "media/core/utils/RkFrameWrapper.h"

class RkDataFrameQueue : public RkAVDataQueue<RkFrameWrapper> {
 public:
  using RkAVDataQueue<RkFrameWrapper>::RkAVDataQueue;

  int getEmptyFrameWrapper(RkFrameWrapper** out) { return getEmptyWrapper(out); }
  void pushFrameWrapper(RkFrameWrapper* wrapper) { pushWrapper(wrapper); }
  int popFrameWrapper(RkFrameWrapper** out) { return popWrapper(out); }
  void recycleFrameWrapper(RkFrameWrapper* wrapper) { recycleWrapper(wrapper); }
  int32_t getFrameCount() { return getCount(); }
};
