// The state machine of one core player, on its player thread: it keeps the
// host's callbacks and configuration, parses the data source, follows start,
// pause, resume, stop, reset and release, drives the subtitle adapter and
// reports to the host through its senders. It takes no lock: every handler
// runs to completion on the player thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/core/player/IRkPlayerWorker.h"
#include "media/core/player/RkPlayerInitConfig.h"
#include "media/core/player/RkPlayerReportSender.h"
#include "media/core/player/RkPlayerStageCallbacks.h"
#include "media/core/player/RkPlayerSubtitleAdapter.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkEventCenter.h"

class IRkAudioFrameCallback;
class IRkExternalAVSyncClockGetter;
class IRkPlayerDemuxerCallback;
class IRkPostProcessFrameCallback;
class IRkVideoFrameCallback;
class RkAVSyncManager;
namespace support {
class Clock;
}

class RkPlayerThreadWorker final : public IRkPlayerWorker {
 public:
  // What tests replace: the clock of the timers and the stages (null: the
  // core's clock), not owned.
  struct Options {
    support::Clock* clock = nullptr;
  };

  RkPlayerThreadWorker(const rk_utils::RkCoreContext& context, RkMessageQueue* queue);
  RkPlayerThreadWorker(const rk_utils::RkCoreContext& context, RkMessageQueue* queue, Options options);
  ~RkPlayerThreadWorker() override;
  RkPlayerThreadWorker(const RkPlayerThreadWorker&) = delete;
  RkPlayerThreadWorker& operator=(const RkPlayerThreadWorker&) = delete;

  void setStageCallbacks(const RkPlayerStageCallbacks& callbacks) override;
  int32_t handleStateMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t handleOthersMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t handleDemuxerMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t handleDecoderMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t handleRenderMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t handleMiscMessage(RkMessageQueue::MessageBlock& block) override;
  void detachClient() override;

  // For tests: what the handlers left behind.
  int32_t state() const { return m_playerWorkerApiState; }
  int32_t mediaComposition() const { return m_mediaComposition; }
  int32_t bufferStrategy() const { return m_bufferStrategy; }
  const RkPlayerInitConfig& initConfig() const { return m_initConfig; }
  const RkPlayerSubtitleAdapter& subtitleAdapter() const { return m_subtitleAdapter; }

 private:
  int32_t onSetInitConfig(RkMessageQueue::MessageBlock& block);
  int32_t onSetDataSource(RkMessageQueue::MessageBlock& block);
  int32_t onPrepare(RkMessageQueue::MessageBlock& block);
  int32_t onStart();
  int32_t onPause();
  int32_t onResume();
  int32_t onStop();
  int32_t onReset();
  int32_t onRelease();
  void onSubtitleInfoObject(RkMessageQueue::MessageBlock& block);
  void determineBufferStrategy(const std::string& source);
  // The pipeline's stop and destruction (no stage is built yet but the
  // subtitle side).
  void stopAVThreads();
  void destroyAVThreads();
  void clearOnceFlags();
  const char* stateName() const;

  rk_utils::RkCoreContext m_coreContext;
  RkMessageQueue* m_queue;
  int32_t m_playerWorkerApiState = 0;
  bool m_eosPending = false;
  int32_t m_surfaceSwitchState = 0;
  bool m_isWaitingBufferingDone = false;
  int32_t m_playerId;
  RkDataSourceDes m_dataSource;
  int32_t m_mediaComposition = -1;
  RkPlayerInitConfig m_initConfig;
  IRkAudioFrameCallback* m_audioFrameCallback = nullptr;
  IRkVideoFrameCallback* m_videoFrameCallback = nullptr;
  IRkPlayerDemuxerCallback* m_demuxerCallback = nullptr;
  IRkPostProcessFrameCallback* m_postProcessFrameCallback = nullptr;
  int32_t m_bufferStrategy = 0;
  bool m_isFirstClipOpened = false;
  bool m_firstVideoFrameRendered = false;
  bool m_firstAudioFrameRendered = false;
  bool m_firstFrameAfterRenderTarget = false;
  RkPlayerStageCallbacks m_stageCallbacks;
  std::string m_logTag;
  RkPlayerReportSender m_reports;
  RkPlayerSubtitleAdapter m_subtitleAdapter;
  std::unique_ptr<RkAVSyncManager> m_avSyncManager;
};
