// The buffer between one track's demuxer thread and its decoder threads: one
// blocking stream queue for audio, one for video and one per subtitle stream,
// with fill-level snapshots, a rule that doubles the capacity of one of audio
// and video while the other starves, and clearing by duration or time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/queues/IRkPacketRead.h"
#include "media/core/queues/IRkPacketWrite.h"

class RkDataPacketQueue;

class RkDemuxerPacketQueue : public IRkPacketWrite, public IRkPacketRead {
 public:
  // Subtitle stream queues hold this much (and may grow to the limit).
  static constexpr int64_t kSubtitleMaxBufferDurationUs = 300000000;
  static constexpr int64_t kSubtitleMaxBufferDurationLimitUs = 400000000;
  // The starvation margin of the expansion rule.
  static constexpr int64_t kExpandMarginUs = 400000;

  // Track types: 0 video, 1 audio, 2 av (audio and video queues), 4
  // subtitle (queues come from allocateSubtitleQueue).
  RkDemuxerPacketQueue(int32_t playerId, int32_t trackIndex, int32_t trackType, int64_t maxBufferDurationUs,
                       int64_t maxBufferDurationLimitUs);
  ~RkDemuxerPacketQueue() override;
  RkDemuxerPacketQueue(const RkDemuxerPacketQueue&) = delete;
  RkDemuxerPacketQueue& operator=(const RkDemuxerPacketQueue&) = delete;

  int32_t getAudioPacketCnt() override;
  int32_t getVideoPacketCnt() override;
  int32_t getSubtitlePacketCnt(int32_t streamIndex) override;
  int64_t getAudioBufferedDurationUs() override;
  int64_t getVideoBufferedDurationUs() override;
  int64_t getAudioMaxBufferDurationUs() override;
  int64_t getVideoMaxBufferDurationUs() override;
  int64_t getBufferedBytes(int32_t mediaType) override;
  int64_t getBufferedDurationUs(int32_t mediaType) override;
  void expandQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) override;
  void reduceQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) override;

  int writeAudioPacket(const RkPacketWrapper& wrapper) override;
  int writeVideoPacket(const RkPacketWrapper& wrapper) override;
  int writeSubtitlePacket(int32_t streamIndex, const RkPacketWrapper& wrapper) override;
  int writePacketToAllStream(const RkPacketWrapper& wrapper) override;
  void replaceEndingEventTypeFlag(uint32_t oldFlags, uint32_t newFlags) override;
  void unblockCurrentWrite() override;
  int64_t clearPacketQueueItemByDurationUs(int64_t durationUs) override;
  void clearSubtitlePacketQueueItemByPtsUs(int32_t streamIndex, int64_t upperPtsUs) override;
  void allocateSubtitleQueue(int32_t streamIndex) override;

  int readAudioPacket(RkPacketWrapper& wrapper) override;
  int readVideoPacket(RkPacketWrapper& wrapper) override;
  int readSubtitlePacket(int32_t streamIndex, RkPacketWrapper& wrapper) override;
  void unblockCurrentRead() override;

  void start();
  void stop();
  void flush();

  const std::string& logTag() const { return m_logTag; }

 private:
  int writeMedia(RkDataPacketQueue* queue, int32_t mediaType, const RkPacketWrapper& wrapper);
  int readMedia(RkDataPacketQueue* queue, int32_t mediaType, RkPacketWrapper& wrapper);
  void takeSnapshot(RkDataPacketQueue* queue, int32_t mediaType);
  void resetSnapshots();
  void checkNeedExpandQueueDuration();
  // The subtitle queue of an index; `known` says whether the index is listed.
  RkDataPacketQueue* subtitleQueue(int32_t streamIndex, bool* known);
  template <class Fn>
  void forEachQueue(Fn fn);

  std::string m_logTag;
  std::unique_ptr<RkDataPacketQueue> m_pAudioPacketQueue;
  std::unique_ptr<RkDataPacketQueue> m_pVideoPacketQueue;
  std::mutex m_subtitleMutex;
  std::map<int32_t, std::unique_ptr<RkDataPacketQueue>> m_subtitleQueues;
  std::atomic<int64_t> m_audioBytes{0};
  std::atomic<int64_t> m_videoBytes{0};
  std::atomic<int64_t> m_audioDurationUs{0};
  std::atomic<int64_t> m_videoDurationUs{0};
  int m_nVideoExpandPrintLogCount = 0;
  int m_nAudioExpandPrintLogCount = 0;
};
