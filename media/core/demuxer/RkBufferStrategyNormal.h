// A fixed high-water threshold, corrected for badly interleaved files: when
// one stream is full while the other starves, the full one may fill to its
// capacity less 400 ms before buffering ends.
#pragma once

#include "media/core/demuxer/RkBufferStrategyBase.h"

namespace rk_buffer_strategy {

class RkBufferStrategyNormal : public RkBufferStrategyBase {
 public:
  static constexpr int64_t kBadInterleavingMarginUs = 400000;

  RkBufferStrategyNormal(int trackType, const RkBufferStrategyConfig& config, IRkPacketQuantity* quantity)
      : RkBufferStrategyBase("RkBufferStrategyNormal", trackType, config, quantity) {}
  int DetermineBufferWaterMark() override;

 private:
  void CalcHighWaterMarkThreshold(int64_t* audioLimit, int64_t* videoLimit);

  bool m_inBufferingPeriod = false;
  int64_t m_periodStartUs = 0;
  bool m_overrideActive = false;
  int64_t m_audioOverrideUs = 0;
  int64_t m_videoOverrideUs = 0;
};

}  // namespace rk_buffer_strategy
