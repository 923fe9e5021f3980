// How the player drives the demuxer thread of one track. Every operation
// posts one message; only prepare and stop wait for it to be handled.
#pragma once

#include <cstdint>

#include "media/core/demuxer/RkDemuxerOpenParams.h"
#include "media/core/utils/RkDataSourceDes.h"

class IRkDemuxerThreadAPI {
 public:
  virtual ~IRkDemuxerThreadAPI() = default;
  virtual int prepare(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) = 0;
  virtual int prepareAsync(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) = 0;
  virtual int startAsync() = 0;
  virtual void stop() = 0;
  virtual void pauseAsync(int pauseId) = 0;
  virtual void resumeAsync() = 0;
  virtual int seekAsync(int64_t positionUs, int seekMode, int seekId) = 0;
  virtual int startBufferingAsync(bool bufferAfterSeekPause) = 0;
  virtual int stopFirstBufferingAsync() = 0;
  virtual void switchDataSourceAsync(const RkDataSourceTrack& track, int dataSourceId, int switchMode) = 0;
  virtual void setLoopbackAsync(bool loopback, int64_t loopStartUs, int64_t loopEndUs) = 0;
  // Option ids of setOptionLongAsync: the time to skip before the end (us),
  // and a reset of the read retry counter.
  static constexpr int kOptionSkipEnd = 0;
  static constexpr int kOptionResetRetryCount = 1;
  virtual void setOptionLongAsync(int optionId, int64_t lParam1, int64_t lParam2) = 0;
  virtual void addAudioTrackAsync(const RkDataSourceTrack& track) = 0;
  virtual void switchAudioTrackAsync(int uniqueId, int switchIndex) = 0;
  virtual void selectProgramAsync(int programIndex, int switchIndex) = 0;
  virtual void selectTrackAsync(int mediaType, int streamIndex, int switchIndex) = 0;
  virtual void deselectTrackAsync(int mediaType, int streamIndex, int switchIndex) = 0;
};
