// The decoder and subtitle threads' side of the player's packet queue.
#pragma once

#include <cstdint>

#include "media/core/queues/IRkPacketQuantity.h"

class RkPacketWrapper;

class IRkPacketRead : public IRkPacketQuantity {
 public:
  // Each fills the caller's wrapper with the oldest packet of the stream.
  // Same results as the writes.
  virtual int readAudioPacket(RkPacketWrapper& wrapper) = 0;
  virtual int readVideoPacket(RkPacketWrapper& wrapper) = 0;
  virtual int readSubtitlePacket(int32_t streamIndex, RkPacketWrapper& wrapper) = 0;
  // Ends a blocked read (or the next one) with RK_ERROR_GENERAL_TRY_AGAIN, once
  // per stream.
  virtual void unblockCurrentRead() = 0;
};
