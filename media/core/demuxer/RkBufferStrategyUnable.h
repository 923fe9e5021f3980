// Never buffers: every answer is the high water mark.
#pragma once

#include "media/core/demuxer/RkBufferStrategyBase.h"

namespace rk_buffer_strategy {

class RkBufferStrategyUnable : public RkBufferStrategyBase {
 public:
  RkBufferStrategyUnable(int trackType, const RkBufferStrategyConfig& config, IRkPacketQuantity* quantity);
  int DetermineBufferWaterMark() override { return RK_BUFFER_WATER_MARK_HIGH; }
};

}  // namespace rk_buffer_strategy
