// What the player hands a demuxer thread to prepare one track.
#pragma once

#include "media/core/demuxer/IRkBufferStrategy.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"

class IRkPacketWrite;

struct RkDemuxerOpenParams {
  IRkTrackDemuxer::Config config;
  rk_buffer_strategy::RkBufferStrategyConfig bufferStrategyConfig;
  IRkPacketWrite* packetQueue = nullptr;  // the player's demuxer packet queue; not owned
  int32_t reserved = -1;
};
