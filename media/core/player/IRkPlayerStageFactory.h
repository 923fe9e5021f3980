// Where a worker gets the stages of its pipeline. The core's factory makes
// the real demuxer, decoder and render stages; tests hand in one that
// records each creation and returns fakes, so that the order of the stages
// and the ids they are made with can be checked without media.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/utils/RkEventCenter.h"

class IRkAVPostProcess;
class IRkAVSyncInterface;
class IRkAudioRenderManager;
class IRkDecoderThreadAPI;
class IRkDemuxerThreadAPI;
class IRkVideoRenderManager;
class RkDemuxerPacketQueue;

class IRkPlayerStageFactory {
 public:
  virtual ~IRkPlayerStageFactory() = default;
  // Each returns null when the stage cannot be made.
  virtual std::unique_ptr<RkDemuxerPacketQueue> createPacketQueue(int32_t playerId, int32_t trackIndex,
                                                                  int32_t trackKind, int64_t maxDurationUs,
                                                                  int64_t maxDurationLimitUs) = 0;
  virtual std::unique_ptr<IRkDemuxerThreadAPI> createDemuxer(const rk_utils::RkCoreContext& context, int32_t trackIndex,
                                                             int32_t trackKind) = 0;
  virtual std::unique_ptr<IRkAudioRenderManager> createAudioRenderManager(IRkAVSyncInterface* sync,
                                                                          int32_t playerId) = 0;
  virtual std::unique_ptr<IRkVideoRenderManager> createVideoRenderManager(IRkAVSyncInterface* sync,
                                                                          const rk_utils::RkCoreContext& context) = 0;
  virtual std::unique_ptr<IRkDecoderThreadAPI> createDecoder(const rk_utils::RkCoreContext& context, int32_t trackIndex,
                                                             int32_t trackKind, int32_t mediaType) = 0;
  virtual std::unique_ptr<IRkAVPostProcess> createAudioPostProcess(int32_t playerId, int32_t trackIndex,
                                                                   int32_t trackKind) = 0;
};
