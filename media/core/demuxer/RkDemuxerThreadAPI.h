// The player's handle on one track's demuxer thread: creating it starts the
// worker, every operation posts one message, deleting it stops and joins.
// While the worker does not run (its thread could not start), operations
// that return a result answer RK_ERROR_GENERAL_FAILED and nothing is posted.
#pragma once

#include <atomic>
#include <string>

#include "media/core/demuxer/IRkDemuxerPollStateCallback.h"
#include "media/core/demuxer/IRkDemuxerThreadAPI.h"
#include "media/core/demuxer/RkDemuxerThread.h"

class RkDemuxerThreadAPI : public IRkDemuxerThreadAPI, public IRkDemuxerPollStateCallback {
 public:
  RkDemuxerThreadAPI(const rk_utils::RkCoreContext& coreContext, int32_t trackIndex, int32_t trackType,
                     RkDemuxerThread::TrackDemuxerFactory factory = nullptr);
  ~RkDemuxerThreadAPI() override = default;

  int prepare(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) override;
  int prepareAsync(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) override;
  int startAsync() override;
  void stop() override;
  void pauseAsync(int pauseId) override;
  void resumeAsync() override;
  int seekAsync(int64_t positionUs, int seekMode, int seekId) override;
  int startBufferingAsync(bool bufferAfterSeekPause) override;
  int stopFirstBufferingAsync() override;
  void switchDataSourceAsync(const RkDataSourceTrack& track, int dataSourceId, int switchMode) override;
  void setLoopbackAsync(bool loopback, int64_t loopStartUs, int64_t loopEndUs) override;
  void setOptionLongAsync(int optionId, int64_t lParam1, int64_t lParam2) override;
  void addAudioTrackAsync(const RkDataSourceTrack& track) override;
  void switchAudioTrackAsync(int uniqueId, int switchIndex) override;
  void selectProgramAsync(int programIndex, int switchIndex) override;
  void selectTrackAsync(int mediaType, int streamIndex, int switchIndex) override;
  void deselectTrackAsync(int mediaType, int streamIndex, int switchIndex) override;

  bool isPausedByOutside() override { return m_pausedByOutside.load(); }

 private:
  int doPrepare(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params, bool sync);
  // Posts a block; RK_ERROR_GENERAL_FAILED without a running worker,
  // RK_ERROR_GENERAL_NOT_INITIALIZED without a queue.
  int post(RkMessageQueue::MessageBlock& block, int mode);

  RkDemuxerThread m_thread;
  std::string m_logTag;
  std::atomic<bool> m_pausedByOutside{false};
};
