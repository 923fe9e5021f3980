/*
 * Moves packets between a writer and its readers through blocking stream queues, made up front for
 * audio and video and on request for subtitles. A write takes an empty wrapper from the stream's
 * queue, copies the caller's wrapper in and pushes it; a read pops the oldest, copies it out and
 * recycles it. Single-stream audio and video calls that carry a packet also refresh atomic fill
 * snapshots, which decide whether a queue is enlarged before the next write. Subtitle queues sit
 * in a map whose mutex is released before a call can wait, so the unblock and stop calls can still
 * reach them.
 */
#include "media/core/queues/RkDemuxerPacketQueue.h"

#include <new>
#include <vector>

#include "media/core/queues/RkDataPacketQueue.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {


// The smaller of two times, ignoring one that is unknown.
int64_t earlierKnown(int64_t a, int64_t b) {
  // With both times unknown this returns b, so the result is RK_NOPTS itself.
  if (a == RK_NOPTS) return b;
  if (b == RK_NOPTS) return a;
  return a < b ? a : b;
}

}  // namespace

RkDemuxerPacketQueue::RkDemuxerPacketQueue(int32_t playerId, int32_t trackIndex, int32_t trackType,
                                           int64_t maxBufferDurationUs, int64_t maxBufferDurationLimitUs)
    : m_logTag("player" + std::to_string(playerId) + "#" + getRkTrackTypeName(trackType) + "Track" +
               std::to_string(trackIndex) + "#PktQ") {
  // An AV track sets both flags and gets two queues with the same bounds; a subtitle track sets
  // neither and starts with no queue at all.
  const bool audio = trackType == RK_TRACK_TYPE_AUDIO || trackType == RK_TRACK_TYPE_AV;
  const bool video = trackType == RK_TRACK_TYPE_VIDEO || trackType == RK_TRACK_TYPE_AV;
  // A failed allocation leaves the pointer null instead of throwing. The track then behaves as if
  // it lacked that stream, which is why the other methods test the pointer before use.
  if (audio) m_pAudioPacketQueue.reset(new (std::nothrow) RkDataPacketQueue(maxBufferDurationUs, maxBufferDurationLimitUs));
  if (video) m_pVideoPacketQueue.reset(new (std::nothrow) RkDataPacketQueue(maxBufferDurationUs, maxBufferDurationLimitUs));
}

RkDemuxerPacketQueue::~RkDemuxerPacketQueue() {
  // Each stream queue stops and empties itself as it goes.
  m_pAudioPacketQueue.reset();
  m_pVideoPacketQueue.reset();
  std::lock_guard<std::mutex> lock(m_subtitleMutex);
  m_subtitleQueues.clear();
}

// Runs fn on the audio queue, the video queue and then every subtitle queue. The mutex is held
// while fn runs on the subtitle queues, so fn must neither wait nor call back into anything that
// locks m_subtitleMutex, which is not recursive.
template <class Fn>
void RkDemuxerPacketQueue::forEachQueue(Fn fn) {
  if (m_pAudioPacketQueue) fn(*m_pAudioPacketQueue);
  if (m_pVideoPacketQueue) fn(*m_pVideoPacketQueue);
  std::lock_guard<std::mutex> lock(m_subtitleMutex);
  for (auto& [index, queue] : m_subtitleQueues) {
    if (queue) fn(*queue);
  }
}

// The lock covers the lookup, not the use of the returned pointer, because a caller may go on to
// wait in the queue. The pointer stays valid since a live queue leaves the map only in the
// destructor; every call must therefore have returned before this object is destroyed.
RkDataPacketQueue* RkDemuxerPacketQueue::subtitleQueue(int32_t streamIndex, bool* known) {
  std::lock_guard<std::mutex> lock(m_subtitleMutex);
  const auto found = m_subtitleQueues.find(streamIndex);
  *known = found != m_subtitleQueues.end();
  return *known ? found->second.get() : nullptr;
}

// ------------------------------------------------------------------ quantity

int32_t RkDemuxerPacketQueue::getAudioPacketCnt() { return m_pAudioPacketQueue ? m_pAudioPacketQueue->getPacketCount() : 0; }

int32_t RkDemuxerPacketQueue::getVideoPacketCnt() { return m_pVideoPacketQueue ? m_pVideoPacketQueue->getPacketCount() : 0; }

// An unlisted index and a listed one without a queue both count as 0 packets and differ only in
// the log line.
int32_t RkDemuxerPacketQueue::getSubtitlePacketCnt(int32_t streamIndex) {
  bool known = false;
  RkDataPacketQueue* queue = subtitleQueue(streamIndex, &known);
  if (!known) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "getSubtitlePacketCnt failed, streamIndex %d is invalid\n",
                streamIndex);
    return 0;
  }
  if (!queue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "getSubtitlePacketCnt failed, subtitlePacketQueue is NULL\n");
    return 0;
  }
  return queue->getPacketCount();
}

// Asks the queue itself, so it also counts what writePacketToAllStream pushed, unlike
// getBufferedDurationUs, which returns the last snapshot.
int64_t RkDemuxerPacketQueue::getAudioBufferedDurationUs() {
  return m_pAudioPacketQueue ? m_pAudioPacketQueue->getBufferedDurationUs() : 0;
}

int64_t RkDemuxerPacketQueue::getVideoBufferedDurationUs() {
  return m_pVideoPacketQueue ? m_pVideoPacketQueue->getBufferedDurationUs() : 0;
}

int64_t RkDemuxerPacketQueue::getAudioMaxBufferDurationUs() {
  return m_pAudioPacketQueue ? m_pAudioPacketQueue->getMaxBufferDurationUs() : 0;
}

int64_t RkDemuxerPacketQueue::getVideoMaxBufferDurationUs() {
  return m_pVideoPacketQueue ? m_pVideoPacketQueue->getMaxBufferDurationUs() : 0;
}

// Returns the snapshot without touching the queue. Media types other than audio and video give 0,
// as no snapshot is kept for them.
int64_t RkDemuxerPacketQueue::getBufferedBytes(int32_t mediaType) {
  if (mediaType == RK_MEDIA_TYPE_AUDIO) return m_audioBytes.load();
  if (mediaType == RK_MEDIA_TYPE_VIDEO) return m_videoBytes.load();
  return 0;
}

int64_t RkDemuxerPacketQueue::getBufferedDurationUs(int32_t mediaType) {
  if (mediaType == RK_MEDIA_TYPE_AUDIO) return m_audioDurationUs.load();
  if (mediaType == RK_MEDIA_TYPE_VIDEO) return m_videoDurationUs.load();
  return 0;
}

// Raises a queue's maximum, capped at its duration limit; a request below the present maximum
// changes nothing. A writer waiting on the full queue wakes if this makes room. Subtitle queues
// are not reachable from here.
void RkDemuxerPacketQueue::expandQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "expandQueueMaxBufferDuration BufferDurationUs:%lld mediaType:%d\n",
              rkLogInt64(durationUs), mediaType);
  if (mediaType == RK_MEDIA_TYPE_VIDEO && m_pVideoPacketQueue) m_pVideoPacketQueue->expandQueueMaxBufferDuration(durationUs);
  if (mediaType == RK_MEDIA_TYPE_AUDIO && m_pAudioPacketQueue) m_pAudioPacketQueue->expandQueueMaxBufferDuration(durationUs);
}

// The counterpart of expanding: a request above the present maximum is ignored. Packets already
// queued stay, so a queue can hold more than its new maximum until readers drain it.
void RkDemuxerPacketQueue::reduceQueueMaxBufferDuration(int64_t durationUs, int32_t mediaType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "reduceQueueMaxBufferDuration BufferDurationUs:%lld mediaType:%d\n",
              rkLogInt64(durationUs), mediaType);
  if (mediaType == RK_MEDIA_TYPE_VIDEO && m_pVideoPacketQueue) m_pVideoPacketQueue->reduceQueueMaxBufferDuration(durationUs);
  if (mediaType == RK_MEDIA_TYPE_AUDIO && m_pAudioPacketQueue) m_pAudioPacketQueue->reduceQueueMaxBufferDuration(durationUs);
}

// ------------------------------------------------------------------- writing

void RkDemuxerPacketQueue::takeSnapshot(RkDataPacketQueue* queue, int32_t mediaType) {
  // Bytes and duration are fetched and stored one after the other, so a concurrent getter may pair
  // values from two different moments.
  const int64_t bytes = queue->getBufferedBytes();
  const int64_t duration = queue->getBufferedDurationUs();
  if (mediaType == RK_MEDIA_TYPE_AUDIO) {
    m_audioBytes.store(bytes);
    // Every media type except audio falls into the video branch below, so callers must not pass a
    // subtitle type.
    m_audioDurationUs.store(duration);
  } else {
    m_videoBytes.store(bytes);
    m_videoDurationUs.store(duration);
  }
}

void RkDemuxerPacketQueue::resetSnapshots() {
  m_audioBytes.store(0);
  m_videoBytes.store(0);
  m_audioDurationUs.store(0);
  m_videoDurationUs.store(0);
}

// Doubles the maximum of one queue when it is nearly full while the other is nearly empty. One
// thread feeds both: if it waited for room in the full queue, it could never deliver the packets
// the starving decoder needs. With an audio maximum of 2000000, an audio snapshot of 1600000 or
// more and a video snapshot of 400000 or less request 4000000.
void RkDemuxerPacketQueue::checkNeedExpandQueueDuration() {
  if (!m_pAudioPacketQueue || !m_pVideoPacketQueue) return;
  const char* tag = m_logTag.c_str();
  int64_t audioMax = m_pAudioPacketQueue->getMaxBufferDurationUs();
  int64_t videoMax = m_pVideoPacketQueue->getMaxBufferDurationUs();
  int64_t audioDur = m_audioDurationUs.load();
  int64_t videoDur = m_videoDurationUs.load();
  if (audioDur >= audioMax - kExpandMarginUs && videoDur <= kExpandMarginUs) {
    // Once the maximum has reached its limit the condition can hold on every write, so the line is
    // logged for the first hit and then for one in ten. The counter is a plain int, so audio and
    // video writes must come from the same thread.
    if (m_nAudioExpandPrintLogCount % 10 == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "checkNeedExpandQueueDuration audioDurationUs(cur:%lld max:%lld) is full, but videoDurationUs(cur:%lld "
                  "max:%lld) is less,need expand audio queue max buffer duration to %lld, "
                  "m_nAudioExpandPrintLogCount:%d.\n",
                  rkLogInt64(audioDur), rkLogInt64(audioMax),
                  rkLogInt64(videoDur), rkLogInt64(videoMax),
                  rkLogInt64(2 * audioMax), m_nAudioExpandPrintLogCount);
    }
    ++m_nAudioExpandPrintLogCount;
    m_pAudioPacketQueue->expandQueueMaxBufferDuration(2 * audioMax);
  }
  // Fetched again because readers may have moved the snapshots meanwhile, and so that the log
  // below shows the audio maximum after a possible expansion.
  audioMax = m_pAudioPacketQueue->getMaxBufferDurationUs();
  videoMax = m_pVideoPacketQueue->getMaxBufferDurationUs();
  audioDur = m_audioDurationUs.load();
  videoDur = m_videoDurationUs.load();
  if (videoDur >= videoMax - kExpandMarginUs && audioDur <= kExpandMarginUs) {
    if (m_nVideoExpandPrintLogCount % 10 == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "checkNeedExpandQueueDuration videoDurationUs(cur:%lld max:%lld) is full, but audioDurationUs(cur:%lld "
                  "max:%lld) is less,need expand video queue max buffer duration to %lld, "
                  "m_nVideoExpandPrintLogCount:%d.\n",
                  rkLogInt64(videoDur), rkLogInt64(videoMax),
                  rkLogInt64(audioDur), rkLogInt64(audioMax),
                  rkLogInt64(2 * videoMax), m_nVideoExpandPrintLogCount);
    }
    ++m_nVideoExpandPrintLogCount;
    m_pVideoPacketQueue->expandQueueMaxBufferDuration(2 * videoMax);
  }
}

int RkDemuxerPacketQueue::writeMedia(RkDataPacketQueue* queue, int32_t mediaType, const RkPacketWrapper& wrapper) {
  // Must come before the request for a wrapper, since that is the call that blocks on a full
  // queue.
  checkNeedExpandQueueDuration();
  RkPacketWrapper* slot = nullptr;
  const int result = queue->getEmptyPacketWrapper(&slot);
  // Without a wrapper nothing was written, so an RK_OK here is turned into a retry code and the
  // caller never takes it for success.
  if (!slot) return result != RK_OK ? result : RK_ERROR_GENERAL_TRY_AGAIN;
  slot->copyFrom(&wrapper);
  // After the push a reader may pop and recycle the wrapper at any moment, so slot must not be
  // touched again; the next line tests the caller's wrapper instead.
  queue->pushPacketWrapper(slot);
  // A wrapper without a packet, such as one that carries just an event, leaves the snapshots as
  // they were.
  if (wrapper.packet) takeSnapshot(queue, mediaType);
  return result;
}

int RkDemuxerPacketQueue::writeAudioPacket(const RkPacketWrapper& wrapper) {
  if (!m_pAudioPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "writeAudioPacket failed, m_pAudioPacketQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return writeMedia(m_pAudioPacketQueue.get(), RK_MEDIA_TYPE_AUDIO, wrapper);
}

int RkDemuxerPacketQueue::writeVideoPacket(const RkPacketWrapper& wrapper) {
  if (!m_pVideoPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "writeVideoPacket failed, m_pVideoPacketQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return writeMedia(m_pVideoPacketQueue.get(), RK_MEDIA_TYPE_VIDEO, wrapper);
}

// Follows the same steps as writeMedia but without the expansion check and the snapshot, which
// exist for audio and video alone.
int RkDemuxerPacketQueue::writeSubtitlePacket(int32_t streamIndex, const RkPacketWrapper& wrapper) {
  bool known = false;
  RkDataPacketQueue* queue = subtitleQueue(streamIndex, &known);
  if (!queue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "writeSubtitlePacket failed, stream index %d is invalid\n",
                streamIndex);
    return RK_ERROR_GENERAL_FAILED;
  }
  RkPacketWrapper* slot = nullptr;
  const int result = queue->getEmptyPacketWrapper(&slot);
  if (!slot) return result != RK_OK ? result : RK_ERROR_GENERAL_TRY_AGAIN;
  slot->copyFrom(&wrapper);
  queue->pushPacketWrapper(slot);
  return result;
}

// Puts one wrapper into both the audio and the video queue, or into neither. It collects both
// empty wrappers before filling one, so a wait cut short on the second queue cannot leave the
// first with an event the other lacks. Subtitle queues are not written, and the snapshots are not
// refreshed.
int RkDemuxerPacketQueue::writePacketToAllStream(const RkPacketWrapper& wrapper) {
  int audioResult = RK_ERROR_GENERAL_TRY_AGAIN;
  int videoResult = RK_ERROR_GENERAL_TRY_AGAIN;
  RkPacketWrapper* audioSlot = nullptr;
  RkPacketWrapper* videoSlot = nullptr;
  if (m_pAudioPacketQueue) audioResult = m_pAudioPacketQueue->getEmptyPacketWrapper(&audioSlot);
  if (m_pVideoPacketQueue) videoResult = m_pVideoPacketQueue->getEmptyPacketWrapper(&videoSlot);
  int result = RK_OK;
  // A queue that does not exist is not a failure: an audio-only track needs just its audio
  // wrapper.
  if ((m_pAudioPacketQueue && !audioSlot) || (m_pVideoPacketQueue && !videoSlot)) {
    // Both or neither: what one stream queue gave goes back unwritten.
    if (audioSlot) m_pAudioPacketQueue->recyclePacketWrapper(audioSlot);
    if (videoSlot) m_pVideoPacketQueue->recyclePacketWrapper(videoSlot);
    // A stopped queue outranks an interrupted wait: if audio gives the retry code and video the
    // user interrupt, the caller gets the user interrupt and knows that retrying is pointless.
    const bool stopped = (m_pAudioPacketQueue && audioResult == RK_ERROR_GENERAL_USER_INTERRUPT) ||
                         (m_pVideoPacketQueue && videoResult == RK_ERROR_GENERAL_USER_INTERRUPT);
    result = stopped ? RK_ERROR_GENERAL_USER_INTERRUPT : RK_ERROR_GENERAL_TRY_AGAIN;
  } else {
    if (audioSlot) {
      audioSlot->copyFrom(&wrapper);
      m_pAudioPacketQueue->pushPacketWrapper(audioSlot);
    }
    if (videoSlot) {
      videoSlot->copyFrom(&wrapper);
      m_pVideoPacketQueue->pushPacketWrapper(videoSlot);
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "write a packet to all streams with hr:%d, endingEvent:0x%x, startingEvent:0x%x\n", result,
              wrapper.endingEvent.typeFlags, wrapper.startingEvent.typeFlags);
  return result;
}

// Rewrites the flag in wrappers already queued, keeping their other flags: replacing EOS by
// LOOPBACK_END turns EOS|SLICE_EOS into SLICE_EOS|LOOPBACK_END. Wrappers without the old flag and
// subtitle queues stay unchanged.
void RkDemuxerPacketQueue::replaceEndingEventTypeFlag(uint32_t oldFlags, uint32_t newFlags) {
  if (m_pAudioPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Replace AudioPacketQueue endingEvent typeFlag(%d) with typeFlag(%d).",
                static_cast<int>(oldFlags), static_cast<int>(newFlags));
    m_pAudioPacketQueue->replaceEndingEventTypeFlag(oldFlags, newFlags);
  }
  if (m_pVideoPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Replace VideoPacketQueue endingEvent typeFlag(%d) with typeFlag(%d).",
                static_cast<int>(oldFlags), static_cast<int>(newFlags));
    m_pVideoPacketQueue->replaceEndingEventTypeFlag(oldFlags, newFlags);
  }
}

void RkDemuxerPacketQueue::unblockCurrentWrite() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "unblockCurrentWrite\n");
  // Ends a current wait with the retry code without stopping the queues. All are interrupted
  // because this class does not track which one the writer waits in.
  forEachQueue([](RkDataPacketQueue& queue) { queue.interruptWrite(); });
}

// Keeps the oldest packets of each queue up to the given duration and drops the newer ones. Five
// packets of 1000000 each, cut to 2500000, leave two. The result is the earlier of the two
// streams' last kept times: 2000000 for audio and 1960000 for video give 1960000.
int64_t RkDemuxerPacketQueue::clearPacketQueueItemByDurationUs(int64_t durationUs) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "clearPacketQueueItemByDurationUs leftPacketQueueTotalDurationUs:%lld,BufferedDurationUs(a:%lld v:%lld)\n",
              rkLogInt64(durationUs), rkLogInt64(m_audioDurationUs.load()),
              rkLogInt64(m_videoDurationUs.load()));
  // A stream without a queue keeps RK_NOPTS, so earlierKnown passes over it and the other stream
  // decides alone.
  int64_t firstAudio = RK_NOPTS;
  int64_t lastAudio = RK_NOPTS;
  int64_t firstVideo = RK_NOPTS;
  int64_t lastVideo = RK_NOPTS;
  if (m_pAudioPacketQueue) {
    m_pAudioPacketQueue->clearPacketQueueItemByDurationUs(durationUs, &firstAudio, &lastAudio);
    // Clearing bypasses the read and write paths, so the snapshot must be renewed here or the
    // expansion rule would still see the dropped packets.
    takeSnapshot(m_pAudioPacketQueue.get(), RK_MEDIA_TYPE_AUDIO);
  }
  if (m_pVideoPacketQueue) {
    m_pVideoPacketQueue->clearPacketQueueItemByDurationUs(durationUs, &firstVideo, &lastVideo);
    takeSnapshot(m_pVideoPacketQueue.get(), RK_MEDIA_TYPE_VIDEO);
  }
  const int64_t first = earlierKnown(firstAudio, firstVideo);
  const int64_t last = earlierKnown(lastAudio, lastVideo);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "clearPacketQueueItemByDurationUs firstQueuePts(a:%lld v:%lld),lastQueuePts(a:%lld v:%lld),actualPts(first:%lld "
              "last:%lld),BufferedDurationUs(a:%lld v:%lld)\n",
              rkLogInt64(firstAudio), rkLogInt64(firstVideo),
              rkLogInt64(lastAudio), rkLogInt64(lastVideo),
              rkLogInt64(first), rkLogInt64(last),
              rkLogInt64(m_audioDurationUs.load()),
              rkLogInt64(m_videoDurationUs.load()));
  return last;
}

// Drops packets that end at or after the bound, end being time plus duration. With packets of
// duration 100 at 0, 1000, 2000 and 3000, a bound of 2100 keeps the first two. An unlisted index
// is ignored silently.
void RkDemuxerPacketQueue::clearSubtitlePacketQueueItemByPtsUs(int32_t streamIndex, int64_t upperPtsUs) {
  bool known = false;
  RkDataPacketQueue* queue = subtitleQueue(streamIndex, &known);
  if (!queue) return;
  queue->clearPacketQueueItemByPtsUs(upperPtsUs);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "[Sub] clearSubtitlePacketQueueItemByPtsUs streamindex %d upperPtsUs %lld\n",
              streamIndex, rkLogInt64(upperPtsUs));
}

void RkDemuxerPacketQueue::allocateSubtitleQueue(int32_t streamIndex) {
  std::lock_guard<std::mutex> lock(m_subtitleMutex);
  // Indexing the map inserts an empty entry for a new index, which the failure path below has to
  // erase again so that the index does not stay listed without a queue.
  auto& slot = m_subtitleQueues[streamIndex];
  // A repeated call for the same index keeps the existing queue and its packets.
  if (slot) return;
  slot.reset(new (std::nothrow) RkDataPacketQueue(kSubtitleMaxBufferDurationUs, kSubtitleMaxBufferDurationLimitUs));
  if (!slot) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "allocateSubtitleQueue no memory.");
    m_subtitleQueues.erase(streamIndex);
    return;
  }
  // Started here, whether or not start() has run, because an unstarted queue refuses reads and
  // writes. The lock is still held, so no other thread can look the queue up before it runs.
  slot->start();
}

// ------------------------------------------------------------------- reading

int RkDemuxerPacketQueue::readMedia(RkDataPacketQueue* queue, int32_t mediaType, RkPacketWrapper& wrapper) {
  RkPacketWrapper* front = nullptr;
  // Waits while the queue is empty, until a packet arrives, an interrupt comes or the queue stops.
  const int result = queue->popPacketWrapper(&front);
  if (!front) return result != RK_OK ? result : RK_ERROR_GENERAL_TRY_AGAIN;
  wrapper.copyFrom(front);
  // Recycling must follow the copy: the writer may be handed this same wrapper at once, emptied
  // for its next packet.
  queue->recyclePacketWrapper(front);
  // Subtitle reads pass -1 and are skipped here, since takeSnapshot would book them as video.
  if (mediaType >= 0 && wrapper.packet) takeSnapshot(queue, mediaType);
  return result;
}

int RkDemuxerPacketQueue::readAudioPacket(RkPacketWrapper& wrapper) {
  if (!m_pAudioPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "readAudioPacket failed, m_pAudioPacketQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return readMedia(m_pAudioPacketQueue.get(), RK_MEDIA_TYPE_AUDIO, wrapper);
}

int RkDemuxerPacketQueue::readVideoPacket(RkPacketWrapper& wrapper) {
  if (!m_pVideoPacketQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "readVideoPacket failed, m_pVideoPacketQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return readMedia(m_pVideoPacketQueue.get(), RK_MEDIA_TYPE_VIDEO, wrapper);
}

int RkDemuxerPacketQueue::readSubtitlePacket(int32_t streamIndex, RkPacketWrapper& wrapper) {
  bool known = false;
  RkDataPacketQueue* queue = subtitleQueue(streamIndex, &known);
  if (!known) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "readSubtitlePacket failed, streamIndex %d is invalid\n",
                streamIndex);
    return RK_ERROR_GENERAL_FAILED;
  }
  if (!queue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "readSubtitlePacket failed, subtitlePacketQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  return readMedia(queue, -1, wrapper);
}

void RkDemuxerPacketQueue::unblockCurrentRead() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "unblockCurrentRead\n");
  // An interrupt set while nobody waits is kept and consumed by the next read. A queue that had no
  // reader waiting therefore answers its next read once with the retry code, even if it holds
  // packets, so readers must be ready to try again.
  forEachQueue([](RkDataPacketQueue& queue) { queue.interruptRead(); });
}

// ----------------------------------------------------------------- lifecycle

void RkDemuxerPacketQueue::start() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "start\n");
  // Also makes the queues block again after a stop, including subtitle queues already allocated.
  forEachQueue([](RkDataPacketQueue& queue) { queue.start(); });
  resetSnapshots();
}

void RkDemuxerPacketQueue::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stop\n");
  // Wakes every waiting reader and writer with the user interrupt code and empties the queues;
  // later calls get the same code until start().
  forEachQueue([](RkDataPacketQueue& queue) { queue.stop(); });
  // The reset comes after the queues are emptied, because a write still finishing could otherwise
  // store an old fill level over the zeros.
  resetSnapshots();
}

void RkDemuxerPacketQueue::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "flush\n");
  // Empties the queues but leaves them running, so the writer can go on at once without a new
  // start().
  forEachQueue([](RkDataPacketQueue& queue) { queue.flush(); });
  resetSnapshots();
}
