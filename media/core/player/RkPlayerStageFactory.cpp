/*
 * Builds the concrete stages and hands each one over in a unique_ptr, so that the caller owns it
 * and its release. Arguments are passed to the constructors as they come, without checks. When
 * memory runs out the pointer is empty, so the caller must test it before use. The methods share
 * nothing but the clock and can be called in any order.
 */
#include "media/core/player/RkPlayerStageFactory.h"

#include <new>

#include "media/core/decoder/RkDecoderThreadAPI.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/renderer/audio/RkAudioRenderManager.h"
#include "media/core/renderer/audio/process/RkAudioPostProcess.h"
#include "media/core/renderer/video/RkVideoRenderManager.h"

// A failed allocation is a creation failure the worker reports, not an
// exception through the player thread.
std::unique_ptr<RkDemuxerPacketQueue> RkPlayerStageFactory::createPacketQueue(int32_t playerId, int32_t trackIndex,
                                                                              int32_t trackKind, int64_t maxDurationUs,
                                                                              int64_t maxDurationLimitUs) {
  // The queue is returned as its concrete type, while the other stages are returned behind their
  // interfaces.
  return std::unique_ptr<RkDemuxerPacketQueue>(
      new (std::nothrow) RkDemuxerPacketQueue(playerId, trackIndex, trackKind, maxDurationUs, maxDurationLimitUs));
}

std::unique_ptr<IRkDemuxerThreadAPI> RkPlayerStageFactory::createDemuxer(const rk_utils::RkCoreContext& context,
                                                                         int32_t trackIndex, int32_t trackKind) {
  // std::nothrow covers the memory of the object itself; what its constructor allocates follows
  // its own rules. The stage is later deleted through the interface pointer, which needs a virtual
  // destructor there.
  return std::unique_ptr<IRkDemuxerThreadAPI>(new (std::nothrow) RkDemuxerThreadAPI(context, trackIndex, trackKind));
}

std::unique_ptr<IRkAudioRenderManager> RkPlayerStageFactory::createAudioRenderManager(IRkAVSyncInterface* sync,
                                                                                      int32_t playerId) {
  // The sync object is passed as a bare pointer and the factory keeps no copy, so its lifetime is
  // the caller's concern.
  return std::unique_ptr<IRkAudioRenderManager>(new (std::nothrow) RkAudioRenderManager(sync, playerId));
}

std::unique_ptr<IRkVideoRenderManager> RkPlayerStageFactory::createVideoRenderManager(
    IRkAVSyncInterface* sync, const rk_utils::RkCoreContext& context) {
  // Each video render manager from this factory gets the same clock pointer.
  return std::unique_ptr<IRkVideoRenderManager>(new (std::nothrow) RkVideoRenderManager(sync, context, m_clock));
}

std::unique_ptr<IRkDecoderThreadAPI> RkPlayerStageFactory::createDecoder(const rk_utils::RkCoreContext& context,
                                                                         int32_t trackIndex, int32_t trackKind,
                                                                         int32_t mediaType) {
  return std::unique_ptr<IRkDecoderThreadAPI>(new (std::nothrow)
                                                  RkDecoderThreadAPI(context, trackIndex, trackKind, mediaType));
}

std::unique_ptr<IRkAVPostProcess> RkPlayerStageFactory::createAudioPostProcess(int32_t playerId, int32_t trackIndex,
                                                                               int32_t trackKind) {
  return std::unique_ptr<IRkAVPostProcess>(new (std::nothrow) RkAudioPostProcess(playerId, trackIndex, trackKind));
}
