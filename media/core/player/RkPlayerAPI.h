// The core player: one object per player. Every call becomes a message for
// the player's own thread, after a small API state machine, checked and
// advanced under a lock, has allowed it; queries answer from the runtime
// parameters without touching that thread. The player thread hands each
// message to the worker's handler group of its id range.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/core/player/IRkCorePlayer.h"
#include "media/core/player/IRkPlayerWorker.h"
#include "media/core/player/RkPlayerApiState.h"
#include "media/core/player/RkPlayerQueries.h"
#include "media/core/player/RkPlayerRuntimeParams.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkMessageQueue.h"
#include "media/core/utils/RkThread.h"

class RkPlayerEventAdaptors;

class RkPlayerAPI : public IRkCorePlayer {
 public:
  // Seams for tests: the worker the player thread makes, and an observer of
  // the player's queue (told after every post).
  struct Seams {
    RkPlayerWorkerFactory workerFactory;
    IRkMessageQueueCallback* queueObserver = nullptr;
  };

  // The worker factory of players made without seams.
  static RkPlayerWorkerFactory defaultWorkerFactory();

  // Starts the player thread; `playerId` names the player in every log tag.
  explicit RkPlayerAPI(int32_t playerId);
  RkPlayerAPI(int32_t playerId, Seams seams);
  ~RkPlayerAPI() override;
  RkPlayerAPI(const RkPlayerAPI&) = delete;
  RkPlayerAPI& operator=(const RkPlayerAPI&) = delete;

  int32_t setInitConfig(RkPlayerInitConfig* config) override;
  int32_t setDataSource(const char* url) override;
  int32_t setDataSourceWithHttpHeader(const char* url, RkHttpHeaderMap headers) override;
  int32_t prepare() override;
  int32_t prepareAsync() override;
  int32_t start() override;
  int32_t pause() override;
  int32_t stop() override;
  int32_t reset() override;
  int32_t release() override;
  int32_t seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) override;
  int32_t switchDefinitionAsync(const char* definitionId, RkHttpHeaderMap headers, int32_t switchMode,
                                int64_t opaque) override;
  int32_t switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) override;
  int32_t addSubtitleTrackSource(const char* url, const char* name) override;
  int32_t addSubtitleTrackSourceWithHttpHeader(const char* url, const char* name,
                                               const RkHttpHeaderMap& headers) override;
  int32_t addAudioTrackSource(const char* url, const char* name) override;
  int32_t addAudioTrackSourceWithHttpHeader(const char* url, const char* name, const RkHttpHeaderMap& headers) override;
  int32_t selectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  int32_t deselectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  int32_t getTrackCount() override;
  int32_t getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) override;
  int32_t selectProgram(int32_t programIndex, int64_t opaque) override;
  int32_t getProgramCount() override;
  int32_t getProgramInfo(int32_t programIndex, RkProgramInfo* out) override;
  int32_t setOptionLong(int32_t optionId, int64_t value1, int64_t value2) override;
  int32_t setOptionObject(int32_t optionId, void* object) override;
  int32_t setAudioVolume(float volume) override;
  int32_t setAudioMute(bool mute) override;
  int32_t setPlaybackRate(float rate) override;
  int32_t setAudioNormalizeVolumeParams(const char* params) override;
  int32_t setVideoSurface(void* surface) override;
  int32_t setVideoSurfaceWithType(void* surface, int32_t surfaceType) override;
  int32_t setVideoGravity(int32_t scaleMode) override;
  int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) override;
  int32_t setMessageCallback(IRkPlayerMessageCallback* callback) override;
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) override;
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) override;
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) override;
  int32_t setDemuxerCallback(IRkPlayerDemuxerCallback* callback) override;
  void setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>& callback) override;
  int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) override;
  int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) override;
  int64_t getPropertyLong(int32_t id) override;
  void getPropertyString(int32_t id, std::string* out) override;
  int32_t getVideoWidth() override;
  int32_t getVideoHeight() override;
  int64_t getDurationMs() override;
  int64_t getCurrentPositionMs() override;
  int64_t getAvailablePlayDurationMs() override;
  int64_t getBufferedSizeBytes() override;
  RkFrame* getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) override;
  RkFrame* getSubtitleSnapshot(int32_t pixelFormat, int32_t width, int32_t height) override;
  int64_t getAVSyncClock() override;
  int32_t getPlayerId() override;
  int64_t getLastPacketPosition() override;
  RkPlayerReportParams getReportParams() override;
  RkPlayerReportCounters getReportCounters() override;
  RkPlayerReportCounters takeReportCounters() override;

  // Used by the video render manager's event adaptor (properties 208, 209).
  void setVideoFrameReceivedCount(int32_t count);
  void setVideoFrameRenderedCount(int32_t count);

  // For the adaptors and the worker.
  void setPlayerApiState(RkPlayerApiState state);
  RkPlayerApiState getPlayerApiState() const { return static_cast<RkPlayerApiState>(m_playerApiState.load()); }
  // Posts on the normal list. 11000001 without a queue; 11000013 for a
  // synchronous block posted on the player thread itself (it would wait for
  // its own thread); else the queue's result, for a synchronous block the
  // handler's answer.
  int32_t sendMessage(RkMessageQueue::MessageBlock& block, int32_t postMode);
  // Posts a stage event on the callback list, which the player thread serves
  // after the normal list. 11000001 without a queue.
  int32_t sendCallbackMessage(RkMessageQueue::MessageBlock& block, int32_t postMode);
  bool isDemuxerInterrupted() const { return m_demuxerInterrupted.load(); }
  bool hasMessageCallback() const { return m_messageCallback.load() != nullptr; }
  IRkPlayerRuntimeParamsCallback& runtimeParamsCallback() { return m_runtimeParams; }
  const std::string& logTag() const { return m_logTag; }
  std::atomic<IRkSubtitleFrameCallback*>& subtitleFrameCallback() { return m_subtitleFrameCallback; }
  bool isRendererInterrupted() const { return m_syncPostsWaiting.load() > 0; }
  void getMediaInfoString(std::string* out) const;

  // Whether the player thread runs: a player whose thread could not start
  // cannot answer anything and must be discarded.
  bool isPlayerThreadStarted();
  bool isOnPlayerThread() const;
  // The host destroyed the player from inside one of its callbacks: no later
  // callback may reach the host. Player thread only.
  void detachFromHost();

 private:
  void startPlayerThread();
  void stopPlayerThread();
  void playerThreadFunc();
  // Makes the worker and serves the queue until RELEASE.
  void runPlayerLoop();
  int32_t dispatch(IRkPlayerWorker& worker, RkMessageQueue::MessageBlock& block);
  // Post a synchronous lifecycle block in mode 2, the renderer-interrupt flag
  // up while it waits.
  void sendLifecycleMessage(int32_t msgType);
  void doStop();
  void doReset();
  void doRelease();
  int32_t postPlain(RkMessageQueue::MessageBlock& block);
  int32_t postPointer(int32_t msgType, void* pointer);
  // A track or program request of a state that allows track calls.
  int32_t postTrackCall(const char* name, int32_t msgType, int32_t index, int64_t opaque);
  // A snapshot request; the answer the worker wrote, 0 when none.
  RkFrame* postSnapshot(int32_t msgType, int32_t pixelFormat, int32_t width, int32_t height);
  int32_t addTrackSource(const char* url, const char* name, const RkHttpHeaderMap& headers, bool audio);
  bool trackCallsAllowed() const;
  // Takes the state lock; false (nothing locked) when on the player thread
  // the lock is busy.
  bool lockState(std::unique_lock<std::mutex>& lock);
  const char* stateName() const { return getRkPlayerApiStateName(m_playerApiState.load()); }

  RkThread m_playerThread;
  std::mutex m_threadLock;
  std::unique_ptr<RkMessageQueue> m_pPlayerMsgQ;
  std::atomic<IRkPlayerMessageCallback*> m_messageCallback{nullptr};
  std::atomic<IRkSubtitleFrameCallback*> m_subtitleFrameCallback{nullptr};
  RkPlayerRuntimeParams m_runtimeParams;
  rk_utils::RkCoreContext m_coreContext;
  std::atomic<bool> m_demuxerInterrupted{false};
  // The renderer-interrupt flag is up while this is above 0.
  std::atomic<int32_t> m_syncPostsWaiting{0};
  std::atomic<int32_t> m_playerApiState{RK_PLAYER_API_STATE_IDLE};
  std::mutex m_stateLock;
  std::string m_logTag;
  RkPlayerQueries m_queries;
  RkPlayerWorkerFactory m_workerFactory;
  std::atomic<std::thread::id> m_playerThreadId{};
  IRkPlayerWorker* m_worker = nullptr;  // lives on the player thread
  // Made before the player thread starts, gone after it ended.
  std::unique_ptr<RkPlayerEventAdaptors> m_eventAdaptors;
};
