// The state machine of one core player, on its player thread: it keeps the
// host's callbacks and configuration, parses the data source, builds the
// pipeline at prepare (one track context per described track, the render
// managers, the decoders), follows start, pause, resume, stop, reset and
// release, drives the subtitle adapter and reports to the host through its
// senders. It takes no lock: every handler runs to completion on the player
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerStageFactory.h"
#include "media/core/player/IRkPlayerWorker.h"
#include "media/core/player/RkPlayerInitConfig.h"
#include "media/core/player/RkPlayerReportSender.h"
#include "media/core/player/RkPlayerStageCallbacks.h"
#include "media/core/player/RkPlayerSubtitleAdapter.h"
#include "media/core/player/RkMediaTrackRecord.h"
#include "media/core/player/RkPlayerTrackContext.h"
#include "media/core/renderer/RkRendererParams.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkEventCenter.h"

class IRkAudioFrameCallback;
class IRkExternalAVSyncClockGetter;
class IRkPlayerDemuxerCallback;
class IRkPostProcessFrameCallback;
class IRkVideoFrameCallback;
class IRkAudioRenderManager;
class IRkVideoRenderManager;
class RkAVSyncManager;
class RkSeiInfoClz;
class RkPlayerTimerThread;
namespace support {
class Clock;
}

class RkPlayerThreadWorker final : public IRkPlayerWorker {
 public:
  // What tests replace, not owned: the clock of the timers and the stages
  // (null: the core's clock) and the maker of the pipeline's stages (null:
  // the real stages).
  struct Options {
    support::Clock* clock = nullptr;
    IRkPlayerStageFactory* stageFactory = nullptr;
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
  size_t trackContextCount() const { return m_avThreadCtxList.size(); }
  bool decoderThreadsStarted() const { return m_decoderThreadsStarted; }
  int32_t seekState() const { return m_seek.state; }
  int32_t surfaceSwitchState() const { return m_surfaceSwitchState; }
  void* videoSurface() const { return m_videoSurface; }

 private:
  int32_t onSetInitConfig(RkMessageQueue::MessageBlock& block);
  int32_t onSetDataSource(RkMessageQueue::MessageBlock& block);
  int32_t onPrepare(RkMessageQueue::MessageBlock& block);
  int32_t onStart();
  // Snapshots answer the frame (or null) through the block's frame slot.
  int32_t onGetSnapshot(RkMessageQueue::MessageBlock& block);
  int32_t onGetSubtitleSnapshot(RkMessageQueue::MessageBlock& block);
  int32_t onPause();
  int32_t onResume();
  int32_t onStop();
  int32_t onReset();
  int32_t onRelease();
  void onSubtitleInfoObject(RkMessageQueue::MessageBlock& block);
  void onTimerTimeout(RkMessageQueue::MessageBlock& block);
  void determineBufferStrategy(const std::string& source);
  void postConfigEvent();
  // An event without a value to the player's event center (none: nothing).
  void postPlainEvent(int32_t eventType);
  // Events that mark the prepare's start and its end (reported to the client).
  static constexpr int32_t kEventPrepareStart = 202;
  static constexpr int32_t kEventPrepareFinished = 211;

  // Pipeline construction (RkPlayerThreadWorkerPrepare.cpp).
  int32_t buildPipeline(bool synchronous);
  void failPrepare(int32_t code, bool synchronous, const char* logFormat);
  int32_t createTrackContexts();
  int32_t prepareDemuxers(bool synchronous);
  int32_t createAVRendererAndMixerThreadsAndQueues();
  void makeSureAudioOutputConfigValid();
  void initRenderManagers();
  int32_t createDecoders();
  int32_t createAudioDecoder(RkPlayerTrackContext& context, int32_t index);
  int32_t createVideoDecoder(RkPlayerTrackContext& context, int32_t index);
  void onDemuxerPrepareComplete(RkMessageQueue::MessageBlock& block);
  int32_t postDemuxerPrepareComplete(bool synchronous);
  void initAvSyncParams();
  int32_t startAVDecoderThreads();
  void updatePlayingStreamsState();
  int32_t startTimerWithThread(int64_t delayUs, bool repeat = false);
  void stopTimer(int32_t& timerId);
  int64_t tickUs() const;

  // The stages' reports (RkPlayerThreadWorkerEvents.cpp).
  int32_t handleStageEvent(RkMessageQueue::MessageBlock& block);
  void onMediaCodecInfo(RkMessageQueue::MessageBlock& block);
  void onMediaDrmInfo(RkMessageQueue::MessageBlock& block);
  void onDemuxerAudioParamsChanged(RkMessageQueue::MessageBlock& block);
  void onDemuxerVideoParamsChanged(RkMessageQueue::MessageBlock& block);
  void onSendCreateFirstDecoderEvent(RkMessageQueue::MessageBlock& block);
  void dealWithRenderVideoParamsChanged(const RkVideoParams& next);
  void onRenderStartingEvent(RkMessageQueue::MessageBlock& block, bool audio);
  void onRenderEndingEvent(RkMessageQueue::MessageBlock& block, bool audio);
  void dealWithRenderEOS(int32_t mediaType);
  void dealWithRenderSliceEOF(int32_t mediaType, int32_t sliceIndex);
  void dealWithRenderSliceStart(int32_t mediaType, int32_t index);
  void dealWithLoopback(int32_t mediaType, bool start);
  void dealWithRenderPrivateTagInfo(int32_t mediaType, const std::deque<std::string>& tags);
  void dealWithRenderVideoSeiInfo(const std::deque<std::shared_ptr<RkSeiInfoClz>>& queue);
  int32_t playingStateOfComposition() const;

  // Buffering and timers (RkPlayerThreadWorkerBuffering.cpp).
  int32_t handleBufferingEvent(RkMessageQueue::MessageBlock& block);
  void resetBufferingCounters();
  void startBuffering(bool isSeek);
  void restartDemuxerBuffering(bool isSeek);
  void onDemuxerEofReached();
  void onBufferingDone();
  void endBuffering();
  void onFirstBufferingDone();

  // Seek and the repositionings that share its path
  // (RkPlayerThreadWorkerSeek.cpp).
  int32_t onSeek(RkMessageQueue::MessageBlock& block);
  void doSeek(int32_t source, int32_t mode, int64_t positionUs, int64_t opaque);
  void pauseAllDemuxers();
  void resumeAllDemuxers();
  void onDemuxerPauseComplete(RkMessageQueue::MessageBlock& block);
  void onSeekAfterDemuxerPaused();
  void flushSwitchDataSourceState();
  void onDemuxerSeekComplete(RkMessageQueue::MessageBlock& block);
  void dealWithRenderFirstFrameAfterAVSyncManagerFlush();
  void onSeekBufferingEnded();
  void sendSeekComplete();
  void startSurfaceSwitchSeek();
  // The pipeline's pause and resume of PAUSE and RESUME, also after a
  // surface switch.
  void pausePipeline();
  void resumePipeline();

  // Settings, surfaces and options (RkPlayerThreadWorkerOptions.cpp).
  int32_t handleSettingMessage(RkMessageQueue::MessageBlock& block);
  void onSetFrameCallback(RkMessageQueue::MessageBlock& block);
  void applyPostProcessFrameCallbacks();
  int32_t onDrainSubtitle(int32_t uniqueId);
  int32_t onSetVideoSurface(void* surface);
  int32_t onSetVideoSurfaceWithType(void* surface, int32_t type);
  void afterSurfaceApplied();
  void applyDecoderVideoSurface();
  void applyRenderVideoSurface();
  void applyPlayRate(float rate);
  void applyAudioNormalizeVolumeParams();
  void applyVideoGravity();
  void applyContinueBufferingOnPause(bool enabled);
  int32_t onSetOption(RkMessageQueue::MessageBlock& block);
  void setDemuxerOption(int32_t optionId, int64_t value);

  // Tracks, programs, definitions and adaptive switching
  // (RkPlayerThreadWorkerTracks.cpp).
  int32_t handleTrackMessage(RkMessageQueue::MessageBlock& block);
  void onSwitchDataSource(RkMessageQueue::MessageBlock& block);
  void onAddAudioTrack(int32_t uniqueId);
  void applyAddAudioTrack(const RkDataSourceTrack& track);
  void dealWithSelectTrackInfo(int64_t opaque, const RkMediaTrackRecord& track, int64_t startPositionUs,
                               bool internalSelect);
  void dealWithDeselectTrackInfo(int64_t opaque, const RkMediaTrackRecord& track);
  void applySwitchAudioTrack(int32_t uniqueId, int64_t opaque);
  void onSelectProgram(int32_t programIndex, int64_t opaque);
  void applySelectProgram(int32_t programIndex, int64_t opaque);
  void onAdaptiveSwitchEvent();
  void dealWithTrackSwitchEnd(int32_t mediaType, int64_t switchIndex);
  void dealWithTrackSwitchFail(int32_t mediaType, int64_t switchIndex, int32_t code);
  void dealWithRenderProgramChange(int64_t switchIndex, bool afterSeek);
  void dealWithDefinitionSwitchPoint(int32_t switchIndex);
  void finishDefinitionSwitch();
  // The demuxer open parameters of the added tracks and the program target.
  void fillSwitchOpenParams(IRkTrackDemuxer::Config& open);
  IRkDemuxerThreadAPI* firstDemuxer();

  // The pipeline's stop and destruction, also run by the destructor.
  void stopAVThreads();
  void destroyAVThreads();
  void clearOnceFlags();
  const char* stateName() const;

  // Who asked for a seek, and where the handshake stands.
  enum : int32_t { kSeekSourceApi = 0, kSeekSourceSurfaceSwitch = 1, kSeekSourceRestart = 2 };
  enum : int32_t {
    kSeekIdle = 0,
    kSeekWaitPause = 1,
    kSeekWaitSeek = 2,
    kSeekWaitFrameAndBuffering = 6,
    kSeekWaitFirstFrame = 7,
    kSeekWaitBuffering = 8,
  };
  enum : int32_t {
    kSurfaceSwitchNone = 0,
    kSurfaceSwitchPaused = 1,
    kSurfaceSwitchWaitSurface = 2,
    kSurfaceSwitchRepositioning = 3,
  };
  struct SeekRecord {
    int32_t source = 0;
    int32_t state = 0;
    int32_t mode = 0;
    int64_t positionUs = 0;
    int64_t opaque = 0;
  };
  // A switch request to the first demuxer and what its end reports; the
  // index only grows.
  struct SwitchRecord {
    bool switching = false;
    int32_t switchIndex = 0;
    int64_t opaque = 0;
    int32_t programIndex = -1;
    int32_t uniqueId = -1;
    int32_t demuxerTrackIndex = -1;
    int32_t mode = 0;
  };

  SeekRecord m_seek;
  SwitchRecord m_definitionSwitch;
  SwitchRecord m_switchProgramParams;
  SwitchRecord m_switchAudioParams;
  SwitchRecord m_switchVideoParams;
  std::vector<RkDataSourceTrack> m_addedAudioTracks;
  int32_t m_preferredAudioUniqueId = -1;
  int64_t m_preferredAudioOpaque = 0;
  std::vector<RkProgramInfo> m_programInfos;
  int64_t m_lastAdaptiveBitrate = 0;
  int32_t m_lastAdaptiveProgramIndex = -1;
  int32_t m_preloadTimerId = -1;
  int32_t m_prepareTimerId = -1;
  int32_t m_bufferingTimerId = -1;
  int32_t m_adaptiveTimerId = -1;
  rk_utils::RkCoreContext m_coreContext;
  RkMessageQueue* m_queue;
  int32_t m_playerWorkerApiState = 0;
  bool m_decoderThreadsStarted = false;
  int32_t m_playingStreamsState = 0;
  int32_t m_slicePlayingState = 0;
  bool m_eosPending = false;
  int32_t m_surfaceSwitchState = 0;
  bool m_isWaitingBufferingDone = false;
  int32_t m_loopbackVideoStartIndex = -1;
  int32_t m_loopbackAudioStartIndex = -1;
  int32_t m_loopbackVideoEndIndex = -1;
  int32_t m_loopbackAudioEndIndex = -1;
  bool m_loopback = false;
  int64_t m_loopbackStartUs = 0;
  int64_t m_loopbackEndUs = 0;
  std::vector<RkPlayerTrackContext> m_avThreadCtxList;
  std::unique_ptr<IRkVideoRenderManager> m_videoRenderManager;
  std::unique_ptr<IRkAudioRenderManager> m_audioRenderManager;
  int64_t m_skipEndTimeUs = 0;
  bool m_continueBufferingOnPause = true;
  bool m_keepToneOnSpeedChange = true;
  bool m_audioProcessCallbackEnabled = false;
  bool m_videoProcessCallbackEnabled = false;
  int32_t m_playerId;
  RkDataSourceDes m_dataSource;
  int32_t m_mediaComposition = -1;
  int32_t m_audioOutSampleFormat = -1;
  int64_t m_audioOutChannelLayout = 0;
  int32_t m_audioOutChannels = 0;
  int32_t m_audioOutSampleRate = 0;
  int32_t m_audioOutFrameSize = 0;
  void* m_videoSurface = nullptr;
  int32_t m_videoSurfaceType = 0;
  // The device made for the client's window; the surface while it is set.
  std::unique_ptr<IRkVideoDevice> m_videoDevice;
  float m_playRate = 1.0f;
  int32_t m_playRateId = 0;
  std::string m_normalizeVolumeParams;
  int32_t m_dolbyReferenceLevel = -1;
  bool m_adaptiveSwitchEnabled = false;
  int64_t m_adaptiveMinBitrate = 0;
  int64_t m_adaptiveMaxBitrate = 0;
  int64_t m_adaptiveSupportBitrate = 0;
  int32_t m_videoGravity = 0;
  float m_audioVolume = 1.0f;
  bool m_audioMute = false;
  RkPlayerInitConfig m_initConfig;
  IRkAudioFrameCallback* m_audioFrameCallback = nullptr;
  IRkVideoFrameCallback* m_videoFrameCallback = nullptr;
  IRkPlayerDemuxerCallback* m_demuxerCallback = nullptr;
  IRkPostProcessFrameCallback* m_postProcessFrameCallback = nullptr;
  int32_t m_bufferStrategy = 0;
  int64_t m_firstBufferingStartUs = 0;
  int64_t m_prepareStartUs = 0;
  int64_t m_prepareCostUs = 0;
  bool m_allEof = false;
  int32_t m_activeBufferingDemuxers = 0;
  int32_t m_eofCount = 0;
  int32_t m_bufferingDoneCount = 0;
  bool m_firstBuffering = false;
  std::unique_ptr<RkPlayerTimerThread> m_timerThread;
  RkVideoParams m_lastVideoParams;
  int32_t m_lastClipIndex = -1;
  int32_t m_lastSentSliceStartIndex = -1;
  bool m_isFirstClipOpened = false;
  bool m_firstVideoFrameRendered = false;
  bool m_firstAudioFrameRendered = false;
  bool m_firstFrameAfterRenderTarget = false;
  bool m_useExternalAVSyncClock = false;
  RkPlayerStageCallbacks m_stageCallbacks;
  std::string m_logTag;
  RkPlayerReportSender m_reports;
  RkPlayerSubtitleAdapter m_subtitleAdapter;
  std::unique_ptr<RkAVSyncManager> m_avSyncManager;
  support::Clock* m_clock;
  std::unique_ptr<IRkPlayerStageFactory> m_ownStageFactory;
  IRkPlayerStageFactory* m_stageFactory;
};
