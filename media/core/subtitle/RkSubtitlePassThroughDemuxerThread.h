// The demuxer thread of a subtitle track embedded in the main media: the
// player's own demuxer queues the packets, so this thread only answers the
// worker's commands.
#pragma once

#include "media/core/subtitle/RkSubtitleDemuxerThreadBase.h"

class RkSubtitlePassThroughDemuxerThread : public RkSubtitleDemuxerThreadBase {
 public:
  RkSubtitlePassThroughDemuxerThread(int32_t playerId, int32_t trackIndex);
  ~RkSubtitlePassThroughDemuxerThread() override;

 protected:
  void OnPrepare(RkMessageQueue::MessageBlock& block) override;
  void OnStart() override;
  void OnPause() override;
  void OnSeek(RkMessageQueue::MessageBlock& block) override;
  void OnStop() override;

 private:
  // Every report of this thread carries -1: it never learns a track index.
  int32_t m_reportedTrackIndex = -1;
};
