// What the buffer strategies share: the queue quantities they last read and
// the low-water test.
#pragma once

#include <cstdint>

#include "media/core/demuxer/IRkBufferStrategy.h"

namespace rk_buffer_strategy {

class RkBufferStrategyBase : public IRkBufferStrategy {
 public:
  RkBufferStrategyBase(const char* tag, int trackType, const RkBufferStrategyConfig& config,
                       IRkPacketQuantity* quantity)
      : m_tag(tag), m_trackType(trackType), m_config(config), m_quantity(quantity) {}
  void onBufferingEvent(const RkBufferingPacketEvent*) override {}

 protected:
  void readQuantities();
  // 0 when the tested stream(s) hold at most one packet, else 1.
  int lowWaterTest();
  bool hasAudio() const { return m_trackType == 1 || m_trackType == 2; }
  bool hasVideo() const { return m_trackType == 0 || m_trackType == 2; }

  const char* m_tag;
  int m_trackType;
  RkBufferStrategyConfig m_config;
  IRkPacketQuantity* m_quantity;
  int32_t m_audioCount = 0;
  int32_t m_videoCount = 0;
  int64_t m_audioDurationUs = 0;
  int64_t m_videoDurationUs = 0;
  int64_t m_audioCapacityUs = 0;
  int64_t m_videoCapacityUs = 0;
};

}  // namespace rk_buffer_strategy
