// One decoded frame on its way to a renderer, with the events of the packet it
// came from and the costs measured along the way. Pooled like packet wrappers.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkMediaRecords.h"

class RkFrameWrapper {
 public:
  RkFrameWrapper() = default;
  ~RkFrameWrapper();
  RkFrameWrapper(const RkFrameWrapper&) = delete;
  RkFrameWrapper& operator=(const RkFrameWrapper&) = delete;

  // Copies `other` into this wrapper, sharing its frame (one more reference).
  // decoderTag is neither copied nor cleared. False for null.
  bool copyFrom(const RkFrameWrapper* other);
  // The frame's duration, 0 and the frame's pts; all 0 without a frame.
  void getFrameInfo(int64_t* duration, int64_t* size, int64_t* pts);
  void clear();

 private:
  void copyStatistics(const RkFrameWrapper& other);

 public:
  RkFrame* frame = nullptr;
  RkAVDataEndingEvent endingEvent;
  RkAVDataStartingEvent startingEvent;
  int64_t unscaledPtsUs = RK_NOPTS;
  float playingRate = 1.0f;
  int32_t playingRateId = 0;
  // Frame rate of the stream the frame was decoded from (0 when unknown).
  float frameRate = 0.0f;
  int32_t decoderTag = 0;
  // The statistics block, copied and cleared as a whole (copyStatistics).
  int64_t readCostUs = 0;
  int64_t decodeCostUs = 0;
  int64_t renderCostUs = 0;
  int32_t statistics[4] = {0, 0, 0, 0};  // slots the later stages fill
  int32_t decoderDropFrameCount = 0;
  std::recursive_mutex mutex;
};
