// The demuxer event callback with every operation doing nothing, for
// listeners that care about a few events (tools, tests): they override those
// and inherit the rest. addTrackInfo leaves the id as the caller set it, so a
// listener whose demuxer registers tracks hands out ids itself.
#pragma once

#include <cstdint>
#include <vector>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"

class RkDemuxerEventCallbackBase : public IRkDemuxerEventCallback {
 public:
  void onPrepareComplete(int, int) override {}
  void onPauseComplete(int, int) override {}
  void onSeekComplete(int, int, int) override {}
  void onBufferingDone(int) override {}
  void onFirstBufferingDone(int) override {}
  void onBufferEmpty(int) override {}
  void onEofReached(int) override {}
  void onSyncFrameFound(int, int64_t) override {}
  void onFileOpened(int) override {}
  void onFirstFrameFound(int) override {}
  void onError(int, int) override {}
  void onBufferedDurationUpdate(int, int64_t) override {}
  void onClipOpenTimeCost(int, int64_t) override {}
  void onBufferedBytesUpdate(int, int64_t) override {}
  void onAudioParamsChanged(const RkTrackDemuxerAudioParams&) override {}
  void onVideoParamsChanged(const RkTrackDemuxerVideoParams&) override {}
  void onSubtitleTrackCommand(const RkSubtitleTrackCommand&) override {}
  void onContainerParams(const RkTrackDemuxerContainerParams&) override {}
  void onDurationUpdate(int64_t) override {}
  void onTrackSwitchEnd(int, int64_t) override {}
  void onTrackSwitchFail(int, int64_t, int) override {}
  void addTrackInfo(const RkDemuxerTrackInfo&, int*) override {}
  void removeTrackInfo(int) override {}
  void onTrackSelected(int, int) override {}
  void onProgramInfos(const std::vector<RkProgramInfo>&) override {}
  void onProgramChangeDoneAfterSeek(int64_t) override {}
  void onFileOpen() override {}
  void onPrepareStart() override {}
  void onPacketPosition(int64_t) override {}
};
