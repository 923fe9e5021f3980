// Per-stream high-water thresholds that grow when a stream's packets stall
// and shrink while they flow, at most one step per adjustment interval.
#pragma once

#include <memory>

#include "media/core/demuxer/RkBufferStrategyBase.h"

namespace rk_buffer_strategy {

class RkBufferStrategyJitter : public RkBufferStrategyBase {
 public:
  RkBufferStrategyJitter(int trackType, const RkBufferStrategyConfig& config, IRkPacketQuantity* quantity);
  int DetermineBufferWaterMark() override;
  void onBufferingEvent(const RkBufferingPacketEvent* event) override;

  // Stream 0 video, 1 audio.
  int64_t thresholdUs(int stream) const { return m_threshold[stream]; }

 private:
  bool HaveBuffersReachedHighWaterMark() const;
  void CheckAdjustIntervalToIncrease();
  void IncreaseHighWaterMarkThreshold(int stream);
  void DecreaseHighWaterMarkThreshold(int stream);

  std::shared_ptr<RkJitterBufferConfigParams> m_params;
  int64_t m_lastPacketUs[2] = {0, 0};
  int64_t m_lastAdjustUs[2] = {0, 0};
  int64_t m_threshold[2] = {0, 0};
};

}  // namespace rk_buffer_strategy
