// When may a track's buffering end, and when must it start again: a buffer
// strategy reads the packet queue's fill levels and answers with a water
// mark. The demuxer thread owns one per track and is its only caller.
#pragma once

#include <cstdint>
#include <memory>

class IRkPacketQuantity;

namespace rk_buffer_strategy {

enum RkBufferWaterMark : int32_t {
  RK_BUFFER_WATER_MARK_LOW = 0,      // drained: buffering should start
  RK_BUFFER_WATER_MARK_BETWEEN = 1,  // keep the current state
  RK_BUFFER_WATER_MARK_HIGH = 2,     // enough buffered: buffering may end
};

enum RkBufferStrategyType : int32_t {
  RK_BUFFER_STRATEGY_NONE = -1,
  RK_BUFFER_STRATEGY_UNABLE = 0,
  RK_BUFFER_STRATEGY_NORMAL = 1,
  RK_BUFFER_STRATEGY_JITTER = 2,
  RK_BUFFER_STRATEGY_MIN = 3,
};

// Milliseconds; see the jitter strategy.
struct RkJitterBufferConfigParams {
  int64_t jitter_min_decrease_duration = 2000;
  int64_t jitter_max_increase_duration = 8000;
  int64_t jitter_per_increase_duration = 1000;
  int64_t jitter_per_decrease_duration = 500;
  int64_t jitter_adjust_interval_threshold = 60000;
  int64_t jitter_packet_interval_threshold = 800;
};

struct RkBufferStrategyConfig {
  int32_t type = RK_BUFFER_STRATEGY_NORMAL;
  int64_t bufferPacketMinTotalDurationUs = 0;  // carried
  int64_t minBufferingPacketDurationUs = 0;    // the high-water threshold
  int64_t minBufferingTimeUs = 0;              // carried
  int64_t maxBufferingTimeUs = 0;              // carried
  std::shared_ptr<RkJitterBufferConfigParams> jitterParams;  // may be null
};

// What the demuxer thread reports after writing a packet.
struct RkBufferingPacketEvent {
  int32_t mediaType = -1;  // 0 video, 1 audio
  int32_t flags = 0;
  int32_t size = 0;
  int64_t readTimeUs = 0;
  int64_t pts = 0;
  int64_t dts = 0;
};

class IRkBufferStrategy {
 public:
  virtual ~IRkBufferStrategy() = default;
  virtual int DetermineBufferWaterMark() = 0;
  virtual void onBufferingEvent(const RkBufferingPacketEvent* event) = 0;
};

// Type 0 unable, 2 jitter, 3 min, any other normal. Null when out of memory.
// `quantity` is not owned and must outlive the strategy.
IRkBufferStrategy* createBufferStrategy(int trackType, const RkBufferStrategyConfig& config,
                                        IRkPacketQuantity* quantity);

}  // namespace rk_buffer_strategy
