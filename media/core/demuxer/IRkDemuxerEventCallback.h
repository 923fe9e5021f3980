// What the demuxer side tells the player about one track: implemented by the
// player, called on the demuxer threads (and by their track demuxers). The
// player's implementation hands each call over to its own thread.
#pragma once

#include <cstdint>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"

// A subtitle track command (select, deselect, drain) for the player.
struct RkSubtitleTrackCommand {
  int32_t kind = 0;  // 0 select, 1 deselect, 2 drain subtitle
  int32_t trackId = -1;
  int64_t value = 0;  // start position of a select
};

class IRkDemuxerEventCallback {
 public:
  virtual ~IRkDemuxerEventCallback() = default;
  virtual void onPrepareComplete(int trackIndex, int result) = 0;
  virtual void onPauseComplete(int trackIndex, int pauseId) = 0;
  virtual void onSeekComplete(int trackIndex, int seekId, int result) = 0;
  virtual void onBufferingDone(int trackIndex) = 0;
  virtual void onFirstBufferingDone(int trackIndex) = 0;
  virtual void onBufferEmpty(int trackIndex) = 0;
  virtual void onEofReached(int trackIndex) = 0;
  virtual void onSyncFrameFound(int trackIndex, int64_t sincePrepareStartUs) = 0;
  virtual void onFileOpened(int trackIndex) = 0;
  virtual void onFirstFrameFound(int trackIndex) = 0;
  virtual void onError(int trackIndex, int errorCode) = 0;
  virtual void onBufferedDurationUpdate(int trackIndex, int64_t bufferedUs) = 0;
  virtual void onClipOpenTimeCost(int clipIndex, int64_t openTimeUs) = 0;
  virtual void onBufferedBytesUpdate(int trackIndex, int64_t bufferedBytes) = 0;
  virtual void onAudioParamsChanged(const RkTrackDemuxerAudioParams& params) = 0;
  virtual void onVideoParamsChanged(const RkTrackDemuxerVideoParams& params) = 0;
  virtual void onSubtitleTrackCommand(const RkSubtitleTrackCommand& command) = 0;
  virtual void onContainerParams(const RkTrackDemuxerContainerParams& params) = 0;
  virtual void onDurationUpdate(int64_t durationUs) = 0;
  virtual void onTrackSwitchEnd(int mediaType, int64_t switchIndex) = 0;
  virtual void onTrackSwitchFail(int mediaType, int64_t switchIndex, int errorCode) = 0;
  virtual void addTrackInfo(const RkDemuxerTrackInfo& info, int* uniqueId) = 0;
  virtual void removeTrackInfo(int uniqueId) = 0;
  virtual void onTrackSelected(int kind, int uniqueId) = 0;
  virtual void onProgramInfos(const std::vector<RkProgramInfo>& programs) = 0;
  virtual void onProgramChangeDoneAfterSeek(int64_t switchIndex) = 0;
  virtual void onFileOpen() = 0;
  virtual void onPrepareStart() = 0;
  virtual void onPacketPosition(int64_t position) = 0;
};
