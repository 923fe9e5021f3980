// A stage factory for worker tests: every stage it makes is a fake that
// writes one line per call into the factory's shared log, so that a test
// reads the order in which the worker built and drove its pipeline and the
// ids it gave each stage. Results of the calls a prepare depends on can be
// scripted per track index. The packet queues are real (they are passive).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/demuxer/RkDemuxerOpenParams.h"
#include "media/core/player/IRkPlayerStageFactory.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"

namespace rkcore::testing {

class RkRecordingStageFactory final : public IRkPlayerStageFactory {
 public:
  // Results by track index; a missing index answers 0.
  std::map<int32_t, int32_t> demuxerPrepareResults;
  std::map<int32_t, int32_t> demuxerStartResults;
  std::map<int32_t, int32_t> decoderStartResults;
  // The creations that fail (return null), by the log name of the stage:
  // "queue", "demuxer", "audio-rm", "video-rm", "decoder", "post".
  std::vector<std::string> failCreations;
  // The largest picture (width x height) the decoders accept.
  int64_t decoderMaxLumaSamples = INT64_MAX;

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

  void record(const std::string& line);
  // The log so far, and the lines that start with `prefix`.
  std::vector<std::string> lines() const;
  std::vector<std::string> linesStartingWith(const std::string& prefix) const;
  void clear();

  // What the fakes were handed, for checks beyond the log.
  std::vector<RkDemuxerOpenParams> openParams;
  std::vector<RkAudioRenderManagerConfig> audioConfigs;
  std::vector<RkVideoRenderManagerConfig> videoConfigs;

 private:
  bool fails(const char* name) const;

  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace rkcore::testing
