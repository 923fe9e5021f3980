// The subtitle worker's view of the thread that demuxes its track.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"

class IRkDemuxerInterruptCallback;
class RkDemuxerPacketQueue;

class IRkSubtitleDemuxerThreadAPI {
 public:
  using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

  // Reports of the demuxer thread, called on that thread.
  class IDemuxerCallback {
   public:
    virtual ~IDemuxerCallback() = default;
    virtual void OnPrepareSuccess(int trackIndex, std::vector<RkDemuxerTrackInfo>* tracks) = 0;
    virtual void OnPrepareFailed(int trackIndex, int errorCode) = 0;
    virtual void OnPauseComplete(int trackIndex) = 0;
    virtual void OnSeekComplete(int trackIndex) = 0;
    // `errorCode` is 0 at the end of the input; otherwise reading gave up
    // after repeated failures with that code.
    virtual void OnDemuxerEofReached(int trackIndex, int errorCode) = 0;
  };

  virtual ~IRkSubtitleDemuxerThreadAPI() = default;
  virtual int PrepareAsync(const std::string& url, const HttpHeaders& headers, RkDemuxerPacketQueue* sink,
                           IDemuxerCallback* callback, IRkDemuxerInterruptCallback* interruptCallback) = 0;
  virtual int StartAsync() = 0;
  virtual void PauseAsync() = 0;
  virtual void SeekAsync(int64_t positionUs) = 0;
  virtual void SetLoopbackAsync(bool loop, int64_t startUs, int64_t endUs) = 0;
  virtual void Stop() = 0;
};
