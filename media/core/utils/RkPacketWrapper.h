// One demuxed packet on its way to a decoder: the packet (one reference), the
// events that start or end with it, the rate it was read at and, when the
// stream's parameters changed, the new codec parameters. Wrappers are pooled
// and refilled by the queues, so clear() returns one to its initial state.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkMediaRecords.h"

class RkCodecParametersWrapper;

class RkPacketWrapper {
 public:
  RkPacketWrapper() = default;
  ~RkPacketWrapper();
  RkPacketWrapper(const RkPacketWrapper&) = delete;
  RkPacketWrapper& operator=(const RkPacketWrapper&) = delete;

  // Copies `other` into this wrapper, sharing its packet (one more reference)
  // and deep-copying its codec parameters. False for null. The source must not
  // change meanwhile; the queues hand a wrapper to one thread at a time.
  bool copyFrom(const RkPacketWrapper* other);
  // The owned codec parameters; an empty set is made when `create` is set.
  RkCodecParametersWrapper* getCodecParametersWrapper(bool create);
  void clear();
  // The packet's duration, size and pts; all 0 without a packet.
  void getPacketInfo(int64_t* duration, int64_t* size, int64_t* pts);

  int32_t mediaType = -1;
  int64_t readCostUs = 0;
  RkPacket* packet = nullptr;
  RkAVDataEndingEvent endingEvent;
  RkAVDataStartingEvent startingEvent;
  float playingRate = 1.0f;
  int32_t playingRateId = -1;
  std::recursive_mutex mutex;
  RkCodecParametersWrapper* codecParams = nullptr;
};
