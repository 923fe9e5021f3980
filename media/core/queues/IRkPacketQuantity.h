// How full the player's demuxer packet queue is, as the buffer strategies and
// the decoder threads see it. Media type arguments: 0 video, 1 audio; any
// other value gives 0 or is ignored.
#pragma once

#include <cstdint>

class IRkPacketQuantity {
 public:
  virtual ~IRkPacketQuantity() = default;
  virtual int32_t getAudioPacketCnt() = 0;
  virtual int32_t getVideoPacketCnt() = 0;
  // 0, with an error line, when the index names no subtitle queue.
  virtual int32_t getSubtitlePacketCnt(int32_t streamIndex) = 0;
  virtual int64_t getAudioBufferedDurationUs() = 0;
  virtual int64_t getVideoBufferedDurationUs() = 0;
  virtual int64_t getAudioMaxBufferDurationUs() = 0;
  virtual int64_t getVideoMaxBufferDurationUs() = 0;
  // As recorded after the last write or clear of that media type's queue.
  virtual int64_t getBufferedBytes(int32_t mediaType) = 0;
  virtual int64_t getBufferedDurationUs(int32_t mediaType) = 0;
  virtual void expandQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) = 0;
  virtual void reduceQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) = 0;
};
