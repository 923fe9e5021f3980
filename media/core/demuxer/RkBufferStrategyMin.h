// A fixed high-water threshold per stream, bounded by the stream's capacity.
#pragma once

#include "media/core/demuxer/RkBufferStrategyBase.h"

namespace rk_buffer_strategy {

class RkBufferStrategyMin : public RkBufferStrategyBase {
 public:
  RkBufferStrategyMin(int trackType, const RkBufferStrategyConfig& config, IRkPacketQuantity* quantity);
  int DetermineBufferWaterMark() override;
};

}  // namespace rk_buffer_strategy
