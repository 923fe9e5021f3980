// Keeps one player's media clock and decides, for every audio and video
// frame just before it is rendered, whether it is rendered now, rendered
// after a sleep, dropped, or whether the rest of its group of pictures is
// skipped. The render managers call syncAudio / syncVideo on their own
// threads; the pacing sleeps happen inside those calls, without the lock.
//
// Two clocks, both in microseconds and both running at wall-clock pace:
// the pts clock (the media time due now; re-based by the master stream or
// read from an external clock) and the linear clock (system time, never
// re-based), which paces frames whose pts cannot be trusted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/renderer/avsync/IRkAVSyncInterface.h"
#include "media/core/renderer/avsync/RkAVSyncStreamState.h"
#include "media/core/utils/RkPlayerTimerThread.h"

class RkDropFrameByRefreshRate;

class RkAVSyncManager : public IRkAVSyncInterface {
 public:
  // `clock` (not owned, outlives the manager) supplies the system time and
  // every sleep; null means the core's clock.
  explicit RkAVSyncManager(int32_t playerId, IRkTimerClock* clock = nullptr);
  ~RkAVSyncManager() override;
  RkAVSyncManager(const RkAVSyncManager&) = delete;
  RkAVSyncManager& operator=(const RkAVSyncManager&) = delete;

  void start() override;
  void stop() override;
  void flush() override;
  void pause() override;
  void resume() override;
  void setWaitFirstAudioTimeoutUs(int64_t timeoutUs) override;
  void setWaitFirstVideoTimeoutUs(int64_t timeoutUs) override;
  void setSyncMode(RkAVSyncMode mode) override;
  RkAVSyncMode getSyncMode() override;
  void setRenderFirstVideoFrameOnPause(bool render) override;
  void syncAudio(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId, float frameRate,
                 bool bDefSwitchPoint, int64_t audioLatencyUs, RkAVSyncResult* result) override;
  void syncVideo(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId, float frameRate,
                 bool bDefSwitchPoint, bool bDummyFrame, RkAVSyncResult* result) override;
  void setAudioEos(RkAVSyncResult* result) override;
  void setVideoEos(RkAVSyncResult* result) override;
  void abortCurrentAudioSync() override;
  void abortCurrentVideoSync() override;
  void resetAudioSync() override;
  void resetVideoSync() override;
  void setAudioStreamExist(bool exist) override;
  void setVideoStreamExist(bool exist) override;
  void setEnableDropFrameByRefreshRate(bool enable) override;
  int64_t getClockMs() override;
  void setClockCallback(IRkExternalAVSyncClockGetter* getter) override;
  void setAudioMasterFreeRunEnabled(bool enable) override;

 private:
  using Lock = std::unique_lock<std::mutex>;

  void syncStream(bool isAudio, int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId,
                  float frameRate, bool bDefSwitchPoint, int64_t audioLatencyUs, bool bDummyFrame,
                  RkAVSyncResult* result);
  int32_t syncStreamLocked(Lock& lock, RkAVSyncStreamState& stream, RkAVSyncStreamState& other, int64_t ptsUs,
                           int64_t originalPtsUs, float playbackRate, int32_t speedId, float frameRate,
                           bool bDefSwitchPoint, int64_t audioLatencyUs, RkAVSyncResult* result);
  // False (after logging) when the call must end with SYNC_ACTION_ABORTED.
  bool waitWhilePaused(Lock& lock, RkAVSyncStreamState& stream);
  bool holdSync(Lock& lock, RkAVSyncStreamState& stream);
  int32_t calcSyncAction(Lock& lock, RkAVSyncStreamState& stream, int64_t ptsUs, int64_t latencyUs,
                         bool bDefSwitchPoint);
  int32_t calcSyncActionForNormalPts(RkAVSyncStreamState& stream, int64_t ptsUs, int64_t deltaUs,
                                     int64_t frameDurationUs, int64_t shiftUs, int64_t* sleepUs, bool* detail);
  int32_t calcSyncActionForCalculatedPts(RkAVSyncStreamState& stream, int64_t lowerUs, int64_t upperUs,
                                         int64_t frameDurationUs, int64_t shiftUs, int64_t* sleepUs, bool* detail);
  int32_t postNormalSleep(RkAVSyncStreamState& stream, int64_t ptsUs, int64_t deltaUs, bool updateAfterSleep,
                          bool calculatedPath, int32_t action);
  int32_t needToSkipGop(RkAVSyncStreamState& stream, int64_t deltaUs, bool calculatedPath);
  int64_t frameDurationFor(RkAVSyncStreamState& stream, int64_t ptsUs, bool bDefSwitchPoint);

  void resetPtsAndClock();
  void resetSyncAndClock();
  void initClock();
  void advanceClock(bool advance);
  void updateClock(int64_t ptsUs, bool log);
  void syncClock();
  void udpatePlaybackRatePtsCompensation();
  void resetSync(bool isAudio);
  void setEos(bool isAudio, RkAVSyncResult* result);
  void abortSync(bool isAudio);
  void applyMasterFlagOfMode();

  // Sleeps at most `durationUs` of clock time; any broadcast ends it early.
  void sleepFor(Lock& lock, int64_t durationUs);
  // One wait of a loop that re-checks its own condition.
  void waitForChange(Lock& lock);
  void wakeAll() { m_cond.notify_all(); }

  std::atomic<int32_t> m_syncMode{AUDIO_MASTER};
  IRkExternalAVSyncClockGetter* m_pExternalAVSyncClockGetter = nullptr;
  int64_t m_videoWaitFirstPtsTimeoutUs = 0;
  int64_t m_audioWaitFirstPtsTimeoutUs = 0;
  const int64_t m_ptsLagToleranceUs = 100000;
  const int64_t m_ptsLagALittleToleranceUs = 50000;
  const int64_t m_ptsAheadToleranceUs = 5000;
  const int64_t m_firstInvalidPtsClockDeltaUs = 10000000;
  const int64_t m_normalInvalidPtsClockDeltaUs = 50000000;
  const int64_t m_skipGopLagThresholdUs = 1000000;
  const int32_t m_skipGopCheckCount = 5;
  const int32_t m_maxConsecutiveDropCount = 10;
  const int64_t m_sleepMarginUs = 10000;
  const int64_t m_minFrameDurationUs = 1000;
  const int64_t m_maxFrameDurationUs = 5000000;
  bool m_bRenderFirstVideoFrameOnPause = true;
  int64_t m_lastTickUs = RK_NOPTS;
  int64_t m_ptsClockUs = RK_NOPTS;
  int64_t m_linearPtsClockUs = RK_NOPTS;
  int64_t m_audioLatencyUs = 0;
  RkAVSyncStreamState m_audioState{true, "audio"};
  RkAVSyncStreamState m_videoState{false, "video"};
  std::condition_variable m_cond;
  std::mutex m_mutex;
  RkAVSyncState m_state = STATE_STOPPED;
  std::unique_ptr<RkDropFrameByRefreshRate> m_pDropFrameByRefreshRate;
  int32_t m_playerId;
  bool m_bEnableDropFrameByRefreshRate = false;
  std::string m_logTag;
  bool m_bVideoStreamExist = true;
  bool m_bAudioStreamExist = true;
  bool m_bAudioMasterFreeRun = false;
  IRkTimerClock* m_clock;
};
