// The demuxer thread's side of the player's packet queue.
#pragma once

#include <cstdint>

#include "media/core/queues/IRkPacketQuantity.h"

class RkPacketWrapper;

class IRkPacketWrite : public IRkPacketQuantity {
 public:
  // Each copies the wrapper in (the packet gains a reference; the caller keeps
  // its own). 0; RK_ERROR_GENERAL_TRY_AGAIN when interrupted or full without
  // blocking; RK_ERROR_GENERAL_USER_INTERRUPT when stopped;
  // RK_ERROR_GENERAL_FAILED when the queue has no such stream.
  virtual int writeAudioPacket(const RkPacketWrapper& wrapper) = 0;
  virtual int writeVideoPacket(const RkPacketWrapper& wrapper) = 0;
  virtual int writeSubtitlePacket(int32_t streamIndex, const RkPacketWrapper& wrapper) = 0;
  // Audio and video both get the wrapper, or neither does.
  virtual int writePacketToAllStream(const RkPacketWrapper& wrapper) = 0;
  virtual void replaceEndingEventTypeFlag(uint32_t oldFlags, uint32_t newFlags) = 0;
  // Ends a blocked write (or the next one) with RK_ERROR_GENERAL_TRY_AGAIN,
  // once per stream.
  virtual void unblockCurrentWrite() = 0;
  // Keeps about durationUs of audio and video; the latest pts up to which
  // both still hold data.
  virtual int64_t clearPacketQueueItemByDurationUs(int64_t durationUs) = 0;
  virtual void clearSubtitlePacketQueueItemByPtsUs(int32_t streamIndex, int64_t upperPtsUs) = 0;
  virtual void allocateSubtitleQueue(int32_t streamIndex) = 0;
};
