// The core's stage factory: the real stages, made on the heap without
// throwing. Stateless; one instance serves every worker.
#pragma once

#include "media/core/player/IRkPlayerStageFactory.h"
#include "support/Clock.h"

class RkPlayerStageFactory final : public IRkPlayerStageFactory {
 public:
  // `clock` (not owned, may be null for the core's clock) times the video
  // render manager.
  explicit RkPlayerStageFactory(support::Clock* clock = nullptr) : m_clock(clock) {}

  std::unique_ptr<RkDemuxerPacketQueue> createPacketQueue(int32_t playerId, int32_t trackIndex, int32_t trackKind,
                                                          int64_t maxDurationUs, int64_t maxDurationLimitUs) override;
  std::unique_ptr<IRkDemuxerThreadAPI> createDemuxer(const rk_utils::RkCoreContext& context, int32_t trackIndex,
                                                     int32_t trackKind) override;
  std::unique_ptr<IRkAudioRenderManager> createAudioRenderManager(IRkAVSyncInterface* sync, int32_t playerId) override;
  std::unique_ptr<IRkVideoRenderManager> createVideoRenderManager(IRkAVSyncInterface* sync,
                                                                  const rk_utils::RkCoreContext& context) override;
  std::unique_ptr<IRkDecoderThreadAPI> createDecoder(const rk_utils::RkCoreContext& context, int32_t trackIndex,
                                                     int32_t trackKind, int32_t mediaType) override;
  std::unique_ptr<IRkAVPostProcess> createAudioPostProcess(int32_t playerId, int32_t trackIndex,
                                                           int32_t trackKind) override;

 private:
  support::Clock* m_clock;
};
