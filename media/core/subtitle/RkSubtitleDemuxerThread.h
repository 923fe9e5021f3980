// The demuxer thread of an external subtitle file or URL: opens it with the
// core's FFmpeg demuxer and writes every packet, after one codec-parameter
// item, into subtitle stream 0 of the worker's packet queue.
#pragma once

#include <atomic>
#include <memory>

#include "media/core/subtitle/RkSubtitleDemuxerThreadBase.h"
#include "media/core/utils/RkPacketWrapper.h"

class RkFFmpegDemuxer;

class RkSubtitleDemuxerThread : public RkSubtitleDemuxerThreadBase {
 public:
  // Consecutive read failures tolerated before the thread gives up.
  static constexpr int kMaxReadFailures = 10;

  // `demuxer` may be null (allocation failed): prepare then fails.
  RkSubtitleDemuxerThread(int32_t playerId, int32_t trackIndex, std::unique_ptr<RkFFmpegDemuxer> demuxer);
  ~RkSubtitleDemuxerThread() override;

  void onMessagePosted() override;
  void doMyWork() override;

 protected:
  void OnPrepare(RkMessageQueue::MessageBlock& block) override;
  void OnStart() override;
  void OnPause() override;
  void OnSeek(RkMessageQueue::MessageBlock& block) override;
  void OnStop() override;

 private:
  void HandlePrepareResult(int result);
  void PrepareCodingParamsPacket();
  void OutputCurrentPacket();
  void closeDemuxer();

  std::atomic<RkDemuxerPacketQueue*> m_sink{nullptr};
  RkPacketWrapper m_currentPacket;
  bool m_pending = false;  // the current item still has to be written
  int m_failureCount = 0;
  std::unique_ptr<RkFFmpegDemuxer> m_demuxer;
};
