// The worker that demuxes one track of a player: it owns the track demuxer,
// pulls packets one at a time into the player's packet queue, decides when
// buffering starts and ends, seeks, switches data source and recovers from
// network errors. It reports to the player through IRkDemuxerEventCallback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkBufferStrategy.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/demuxer/RkDemuxerOpenParams.h"
#include "media/core/utils/RkAVDataProcessThread.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkMessageQueue.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

class IRkDemuxerEventCallback;
class IRkDemuxerInterruptCallback;
class IRkDemuxerPollStateCallback;
class IRkPacketWrite;

enum RkDemuxerThreadMessageType : int32_t {
  MSG_NULL = 0,
  MSG_PREPARE = 1,
  MSG_START = 2,
  MSG_PAUSE = 3,
  MSG_RESUME = 4,
  MSG_STOP = 5,
  MSG_SEEK = 6,
  MSG_START_BUFFERING = 7,
  MSG_STOP_FIRST_BUFFERING = 8,
  MSG_SET_PLAYRATE = 9,
  MSG_SET_PLAYVOLUME = 10,
  MSG_SET_TRACKVOLUME = 11,
  MSG_SWITCH_DATA_SOURCE = 12,
  MSG_SET_LOOPBACK = 13,
  MSG_ADD_AUDIO_TRACK = 14,
  MSG_SWITCH_AUDIO_TRACK = 15,
  MSG_SET_OPTION = 16,
  MSG_SELECT_PROGRAM = 17,
  MSG_SELECT_TRACK = 18,
  MSG_DESELECT_TRACK = 19,
};
const char* getDemuxerThreadMessageName(int msgType);

namespace rk_event_center {
// What event 2 carries about the last written packet.
class RkPacketParamsObject : public IRkEventParamObject {
 public:
  int64_t durationUs = 0;
  int32_t size = 0;
  int32_t flags = 0;
  int32_t mediaType = -1;
  int32_t errorCode = 0;
};
}  // namespace rk_event_center

class RkDemuxerThread : public RkAVDataProcessThread {
 public:
  // Makes the track demuxers (the first one and those of re-opens). Tests
  // give a scripted one; null means RkTrackDemuxer.
  using TrackDemuxerFactory = std::function<IRkTrackDemuxer*(const std::string& logTag, const rk_utils::RkCoreContext&)>;

  class OpenParamsWrapper : public IRkMessageParamsObject {
   public:
    RkDataSourceTrack track;
    RkDemuxerOpenParams params;
  };
  class DataSourceParamWrapper : public IRkMessageParamsObject {
   public:
    RkDataSourceTrack track;
  };

  // Recovery bounds: tries per failure, the window they must start in, and
  // the tries over the thread's life.
  static constexpr int kRecoveryTriesPerFailure = 2;
  static constexpr int64_t kRecoveryWindowUs = 10000000;
  static constexpr int kRecoveryLimitOnDemand = 2;
  static constexpr int kRecoveryLimitLive = 50;

  // Where a separate audio track stands against the container's audio.
  enum SeparateAudioPtsState : int { kPtsUnknown = 0, kPtsInStep = 1, kPtsLag = 2, kPtsAhead = 3 };

  // Starts the worker at once (idle). startResult() says whether it runs.
  RkDemuxerThread(const rk_utils::RkCoreContext& coreContext, int32_t trackIndex, int32_t trackType,
                  TrackDemuxerFactory factory = nullptr);
  ~RkDemuxerThread() override;

  int32_t startResult() const { return m_startResult; }

  // The legacy buffering thresholds (no buffer strategy) for capacities ac,
  // vc and levels a, v, with the minimum buffering duration m; on av tracks
  // the interleaving correction, whose result is kept in `adjusted` until
  // buffering ends.
  struct AdjustedThresholds {
    bool valid = false;
    int64_t audioUs = 0;
    int64_t videoUs = 0;
  };
  static void legacyBufferingThresholds(int64_t m, bool avTrack, int64_t ac, int64_t vc, int64_t a, int64_t v,
                                        AdjustedThresholds* adjusted, int64_t* at, int64_t* vt);

  void onMessagePosted() override;
  int32_t onMessage(RkMessageQueue::MessageBlock& block) override;
  int32_t getStopMessageType() override { return MSG_STOP; }
  void doMyWork() override;
  virtual void onPrepareHook() {}

 private:
  IRkTrackDemuxer* newTrackDemuxer();
  // Preparing and track handling.
  int onPrepare(RkMessageQueue::MessageBlock& block);
  void callBackParameters();
  void postMediaInfoEvents();
  void handleAVTracks(const std::vector<RkDemuxerTrackInfo>& audio, const std::vector<RkDemuxerTrackInfo>& video);
  void handleSubtitleTracks(const std::vector<RkDemuxerTrackInfo>& subtitles, int64_t startPosUs);
  void onAddAudioTrack(RkMessageQueue::MessageBlock& block);
  void onSelectProgram(int programIndex, int switchIndex);
  void onSelectTrack(int mediaType, int streamIndex, int switchIndex);
  void onDeselectTrack(int mediaType, int streamIndex);
  // Simple messages.
  void onPause(const RkMessageQueue::MessageBlock& block);
  void onStop();
  void onSetLoopback(bool loopback, int64_t startUs, int64_t endUs);
  void onSetOption(int optionId, int64_t value1, int64_t value2);
  // Audio-track switching and separate audio tracks.
  void onSwitchAudioTrack(int uniqueId, int64_t switchIndex);
  bool separateAudioTrackInUse() const;
  void switchAudioTrackIfNeeded();
  // Carries out a pending switch to a separate track once the input has
  // ended, and answers it: no packet of the new track follows to carry it.
  void switchAudioTrackAtEnd();
  int executeSwitchAudioTrack(int uniqueId, int64_t startPosUs);
  bool handleSeparateAudioTrack(bool fromSeparateTrack);
  int getNextAudioPackedFromSepAudioTrack(const RkPacketWrapper& reference, RkPacketWrapper& out, bool* got);
  int getNextSepAudioPacketWhenPtsLag(bool* got);
  int getNextSepAudioPacketNormal(bool* got);
  void takeSeparatePacket(RkPacketWrapper& separate, const char* switchLogLine);
  // Read loop and buffering.
  bool handleTryGetNextPacket(int64_t lastPtsUs);
  void handlePacketReadingStatus();
  void outputCurrentPacket();
  void postOutputPacket();
  void postPacketEvent();
  void handleReduceLiveLatency();
  void handleBufferStatus();
  void onBufferEmpty();
  bool isBufferEmpty();
  void handleFirstBuffering();
  void onStopFirstBuffering();
  void onBufferingStart(bool bufferAfterSeekPause);
  bool handleBuffering();
  bool isBufferingFull(int64_t a, int64_t ac, int64_t v, int64_t vc, int64_t elapsedUs, int64_t at, int64_t vt);
  void calcSencondBufferingThresholds(int64_t ac, int64_t vc, int64_t a, int64_t v, int64_t* at, int64_t* vt);
  // Seek, switching and recovery.
  void onSeek(const RkMessageQueue::MessageBlock& block);
  void onSwitchDataSource(RkMessageQueue::MessageBlock& block);
  void switchDataSourceIfNeeded();
  bool dealPacketQueueSwitchDataSource(int64_t* positionUs);
  bool isReadyForSwitchDataSource(int64_t limitUs, int64_t currentUs);
  void normalSwitchDataSource(int64_t positionUs, int sequenceNum);
  int executeSwitchDataSource(int64_t positionUs, int sequenceNumOrMode, bool seekVariant);
  void dealWithSwitchDataSourceParams(int64_t positionUs);
  int reopen(int64_t startPosUs, int seekMode, uint32_t startingFlags, int32_t defSwitchPoint, IRkTrackDemuxer** out);
  int tryRecoverNetworkError(int64_t positionUs, int seekMode, int lastError);
  int recoverBounded(int firstResult, int64_t positionUs, int seekMode, bool endOnlyAtSuccess);
  void handleNetworkError(int64_t lastPtsUs);
  void handlePacketReadingError();
  bool pausedByOutside();

  bool hasAudioSide() const { return m_trackType == 1 || m_trackType == 2; }
  bool hasVideoSide() const { return m_trackType == 0 || m_trackType == 2; }
  void post(int32_t eventType, const rk_event_center::RkEventValue& value);

  rk_utils::RkCoreContext m_coreContext;
  int32_t m_trackIndex;
  int32_t m_trackType;
  TrackDemuxerFactory m_factory;
  int32_t m_startResult = 0;

  IRkTrackDemuxer* m_trackDemuxer = nullptr;
  IRkDemuxerEventCallback* m_eventCallback = nullptr;
  IRkDemuxerInterruptCallback* m_interruptCallback = nullptr;
  IRkDemuxerPollStateCallback* m_pollStateCallback = nullptr;
  std::atomic<IRkPacketWrite*> m_packetQueue{nullptr};
  std::unique_ptr<rk_buffer_strategy::IRkBufferStrategy> m_bufferStrategy;
  RkDataSourceTrack m_dataSourceTrack;
  RkDemuxerOpenParams m_openParams;
  RkPacketWrapper m_currentPacket;
  bool m_packetPending = false;
  int m_lastResult = 0;
  int m_lastErrorCode = 0;
  int m_readErrorCount = 0;
  int m_networkRetryCount = 0;
  bool m_isBuffering = false;
  bool m_isFirstBuffering = false;
  bool m_bufferAfterSeekPause = false;
  int64_t m_bufferingStartTimeUs = 0;
  int64_t m_prepareStartTimeUs = 0;
  bool m_firstFrameFound = false;
  bool m_syncFrameFound = false;
  bool m_firstAudioPacketReported = false;
  bool m_firstVideoPacketReported = false;
  int64_t m_lastPacketEventTimeUs = 0;
  int m_currentProgramIndex = -1;
  int64_t m_lastKeyFramePtsUs = 0;
  int m_lastKeyFrameSeqNum = 0;
  int m_dataSourceId = 0;
  bool m_bSwitchDataSourcePending = false;
  int64_t m_switchDataSourceStartTimeUs = 0;
  int m_switchDefMode = 0;
  int64_t m_skipEndTimeUs = 0;
  bool m_loopback = false;
  int64_t m_loopbackStart = 0;
  int64_t m_loopbackEnd = 0;
  int64_t m_durationUs = 0;
  int64_t m_lastDataPtsUs = RK_NOPTS;
  std::string m_containerFormat;
  bool m_reduceLatencyActive = false;
  int m_rateChangeId = 0;
  bool m_adjustedThresholdsValid = false;
  int64_t m_adjustedAudioThresholdUs = 0;
  int64_t m_adjustedVideoThresholdUs = 0;
  std::map<int, int> m_internalAudioTracks;
  std::vector<int> m_registeredTrackIds;
  struct SubtitleTrack {
    int uniqueId;
    int streamIndex;
    bool selected;
  };
  std::vector<SubtitleTrack> m_subtitleTracks;
  // Separate (external) audio tracks and the audio-track switch. A separate
  // track's packets replace the container's audio packets, kept in step with
  // them by their timestamps.
  struct SeparateAudioTrackCtx {
    IRkTrackDemuxer* m_demuxer = nullptr;  // owned; the separate track in use
    std::map<int, RkDataSourceTrack> m_audioTracks;
    int m_currentAudioUniqueId = -1;  // internal or separate
    RkPacketWrapper m_packet;         // last container audio packet: the timing reference
    int64_t m_lastSepAudioPtsUs = 0;
    int m_ptsState = 0;  // kPtsUnknown, kPtsInStep, kPtsLag, kPtsAhead
    bool m_synced = false;
    bool m_needSeek = false;
    bool m_rightAfterSwitchDef = false;
    bool m_loopbackStarted = false;
    bool m_bSwitchAudioTrackPending = false;
    int m_pendingSwitchAudioUniqueId = -1;
    bool m_switchAtPrepare = false;
    int64_t m_switchIndex = 0;
    int64_t m_switchStartTimeUs = 0;

    void resetTiming() {
      m_lastSepAudioPtsUs = 0;
      m_ptsState = 0;
      m_synced = false;
      m_rightAfterSwitchDef = false;
    }
    void resetLoopStart() {
      resetTiming();
      m_loopbackStarted = false;
    }
  };
  SeparateAudioTrackCtx m_separateAudioTrackCtx;
};
