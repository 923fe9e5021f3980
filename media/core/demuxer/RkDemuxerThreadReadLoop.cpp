// The demuxer thread's read loop: one packet per step into the packet queue,
// then the buffering decisions.
#include <algorithm>
#include <memory>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/RkDemuxerThread.h"
#include "media/core/queues/IRkPacketWrite.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {


constexpr int32_t kEventPacket = 2;
constexpr int32_t kEventVideoBuffered = 3;
constexpr int32_t kEventAudioBuffered = 4;
constexpr int32_t kEventFirstVideoPacket = 208;
constexpr int32_t kEventFirstAudioPacket = 209;
constexpr int64_t kPacketEventIntervalUs = 2000000;
// Reads at or above this are logged as slow; the value has no effect on the reading itself.
constexpr int64_t kLongReadUs = 500000;
// Capacities below this are taken as this.
constexpr int64_t kMinCapacityUs = 40000;
// Used twice in legacyBufferingThresholds: as the level at which a stream counts as nearly empty,
// and as the room left below the capacity of the other one.
constexpr int64_t kInterleavingMarginUs = 400000;
constexpr int64_t kLegacyThresholdCapUs = 4000000;

}  // namespace

// One step of the loop. It reads a packet, or takes up the one the queue refused last time, lets
// the audio switching replace or drop it, writes it and then judges the buffer level. A dropped
// packet ends the step before the write and the buffer check.
void RkDemuxerThread::doMyWork() {
  const char* tag = this->tag().c_str();
  IRkPacketWrite* queue = m_packetQueue.load();
  if (!m_trackDemuxer || !queue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "not init\n");
    // Nothing can be read: wait for messages instead of spinning.
    setThreadState(kIdle);
    return;
  }
  // While a packet is pending, m_currentPacket and m_lastResult still belong to it. Reading now
  // would overwrite and lose it.
  if (!m_packetPending) {
    // Must be taken before the clear below; switchAudioTrackAtEnd uses it as the position where
    // the input ended.
    if (m_currentPacket.packet) m_lastDataPtsUs = m_currentPacket.packet->pts;
    // An earlier error code is kept when the last step gave RK_OK but no packet: after -5 and such
    // an empty read, m_lastErrorCode is still -5. A real packet or a new error replaces it.
    if (m_lastErrorCode == 0 || m_lastResult != 0 || m_currentPacket.packet) {
      m_lastErrorCode = m_lastResult;
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Last packet maybe be a NULL packet, re-use last error code:%d",
                  m_lastErrorCode);
    }
    // Also matters for the early returns below: a step that drops its packet leaves none behind
    // whose pts the next step would take.
    m_currentPacket.clear();
    // While a separate audio track lags behind the container, its packets
    // are read on their own until it has caught up.
    const bool fromSeparateTrack = separateAudioTrackInUse() && m_separateAudioTrackCtx.m_ptsState == kPtsLag;
    if (fromSeparateTrack) {
      bool got = false;
      m_lastResult = getNextSepAudioPacketWhenPtsLag(&got);
      // The lagging packet was too early to play, so the next step reads the separate track again.
      if (!got) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "!getSepAudioPacket\n");
        return;
      }
    } else {
      m_lastResult = m_trackDemuxer->getNextPacket(m_currentPacket);
    }
    if (!handleTryGetNextPacket(m_lastDataPtsUs)) return;
    // Just audio with a readable result goes through the switching code. False means that nothing
    // is to be output for this container packet.
    if ((m_lastResult == RK_OK || m_lastResult == RK_ERROR_GENERAL_EOF) &&
        m_currentPacket.mediaType == RK_MEDIA_TYPE_AUDIO && !handleSeparateAudioTrack(fromSeparateTrack)) {
      return;
    }
  }
  // A step with a pending packet starts its work here and tries the write again.
  handlePacketReadingStatus();
  handleBufferStatus();
}

// End of file takes the same way as a good packet, since the end has to be written to the queue as
// well. Other results lead to a source switch, if one is waiting, or to the error handling.
void RkDemuxerThread::handlePacketReadingStatus() {
  if (m_lastResult != RK_OK && m_lastResult != RK_ERROR_GENERAL_EOF) {
    // A waiting source makes the error of the old one irrelevant, so the count starts over and the
    // new source is entered at the last key frame that was written.
    if (m_bSwitchDataSourcePending) {
      m_readErrorCount = 0;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                  "Failed to read next packet, hr:%d. But there's a new data source pending for switching, try to do it.",
                  m_lastResult);
      normalSwitchDataSource(m_lastKeyFramePtsUs, m_lastKeyFrameSeqNum);
      return;
    }
    handlePacketReadingError();
    // Raised after the handler has run, so the handler sees the number of earlier failures, 0 for
    // the first one in a row.
    ++m_readErrorCount;
    return;
  }
  m_readErrorCount = 0;
  outputCurrentPacket();
}

// Writes the current packet to its queue and turns the write result into the next state of the
// loop. It runs again for the same packet after RK_ERROR_GENERAL_TRY_AGAIN, so what it reports is
// guarded by flags.
void RkDemuxerThread::outputCurrentPacket() {
  const char* tag = this->tag().c_str();
  IRkPacketWrite* queue = m_packetQueue.load();
  // Comes before the write, so that a rate change enters the queue ahead of this packet.
  handleReduceLiveLatency();
  const int type = m_currentPacket.mediaType;
  int result;
  switch (type) {
    // A wrapper that belongs to no single media type concerns the streams together.
    case -1: result = queue->writePacketToAllStream(m_currentPacket); break;
    case RK_MEDIA_TYPE_AUDIO: result = queue->writeAudioPacket(m_currentPacket); break;
    case RK_MEDIA_TYPE_VIDEO: result = queue->writeVideoPacket(m_currentPacket); break;
    case RK_MEDIA_TYPE_SUBTITLE:
      // A subtitle wrapper without a packet has no streamIndex; the index is then taken from
      // playingRateId.
      result = queue->writeSubtitlePacket(m_currentPacket.packet ? m_currentPacket.packet->streamIndex
                                                                 : m_currentPacket.playingRateId,
                                          m_currentPacket);
      break;
    // Other types are not written but count as done, so the follow-up work, including the end of
    // file handling, still takes place.
    default: result = RK_OK; break;
  }
  // The first-packet reports do not depend on the write result. A packet the queue refuses is
  // reported now, and the flags keep the retry from reporting it again.
  if ((type == RK_MEDIA_TYPE_AUDIO || type == RK_MEDIA_TYPE_VIDEO) && m_currentPacket.packet) {
    if (!m_firstFrameFound) {
      m_firstFrameFound = true;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "first frame found\n");
      if (m_eventCallback) m_eventCallback->onFirstFrameFound(m_trackIndex);
    }
    if (type == RK_MEDIA_TYPE_AUDIO && !m_firstAudioPacketReported) {
      m_firstAudioPacketReported = true;
      post(kEventFirstAudioPacket, rk_event_center::RkEventValue(int32_t{-1}));
    }
    if (type == RK_MEDIA_TYPE_VIDEO && !m_firstVideoPacketReported) {
      m_firstVideoPacketReported = true;
      post(kEventFirstVideoPacket, rk_event_center::RkEventValue(int32_t{-1}));
    }
    // The first video packet need not be a key frame, so this can come later than the first frame
    // report. The cost is measured from the start of prepare.
    if (type == RK_MEDIA_TYPE_VIDEO && !m_syncFrameFound && (m_currentPacket.packet->flags & RK_PKT_FLAG_KEY)) {
      m_syncFrameFound = true;
      const int64_t cost = rkTickCountUs() - m_prepareStartTimeUs;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "sync frame found, timecost:%lld us\n", rkLogInt64(cost));
      if (m_eventCallback) m_eventCallback->onSyncFrameFound(m_trackIndex, cost);
    }
  }
  if (result == RK_OK) {
    postOutputPacket();
  } else if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
    // The write was broken off from outside: the packet is given up and the thread goes idle
    // instead of trying again.
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "writePacket returns RK_ERROR_GENERAL_USER_INTERRUPT, set state to IDLE\n");
    m_packetPending = false;
    setThreadState(kIdle);
  } else if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
    // The packet stays in m_currentPacket, and the next doMyWork skips reading and writes it
    // again.
    m_packetPending = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "writePacket returns RK_ERROR_GENERAL_TRY_AGAIN\n");
  } else {
    // The packet is lost but the thread state is untouched, so reading goes on with the next one.
    m_packetPending = false;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "writePacket returns unexpected error:%d\n", result);
  }
}

// Follow-up of a successful write: feeds the buffer strategy, ends the loop at end of file,
// reports buffer levels, remembers the key frame and carries out a waiting source switch.
void RkDemuxerThread::postOutputPacket() {
  const char* tag = this->tag().c_str();
  IRkPacketWrite* queue = m_packetQueue.load();
  const RkPacket* packet = m_currentPacket.packet;
  // The strategy learns of the packet here, before handleBufferStatus asks it for the water mark
  // in the same step.
  if (m_bufferStrategy && packet) {
    rk_buffer_strategy::RkBufferingPacketEvent event;
    event.mediaType = m_currentPacket.mediaType;
    event.flags = packet->flags;
    event.size = packet->size;
    event.readTimeUs = m_currentPacket.readCostUs;
    event.pts = packet->pts;
    event.dts = packet->dts;
    m_bufferStrategy->onBufferingEvent(&event);
  }
  m_packetPending = false;
  if (m_lastResult == RK_ERROR_GENERAL_EOF) {
    // Set before handleBufferStatus runs, which takes an idle thread as a reason to end buffering.
    // A short input that never reaches its threshold would otherwise keep the player waiting.
    setThreadState(kIdle);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Write EOS to queue finished. Set state to IDLE\n");
    // No more audio packets will trigger a pending switch, so it is done now.
    switchAudioTrackAtEnd();
  } else if (m_currentPacket.readCostUs >= kLongReadUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "Read %s packet took long time:%lld, demuxer queue(v:%d a:%d)\n",
                getRkMediaTypeName(m_currentPacket.mediaType),
                rkLogInt64(m_currentPacket.readCostUs),
                queue ? queue->getVideoPacketCnt() : 0, queue ? queue->getAudioPacketCnt() : 0);
  }
  // Bytes are added up, but durations overlap in time, so the longer one counts: 2 s of audio and
  // 3 s of video are reported as 3 s.
  if (queue && m_eventCallback) {
    m_eventCallback->onBufferedBytesUpdate(m_trackIndex, queue->getBufferedBytes(RK_MEDIA_TYPE_VIDEO) +
                                                             queue->getBufferedBytes(RK_MEDIA_TYPE_AUDIO));
    m_eventCallback->onBufferedDurationUpdate(m_trackIndex, std::max(queue->getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO),
                                                                     queue->getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO)));
  }
  // Only packets that reached the queue are remembered. normalSwitchDataSource gets this pts and
  // the number from extra when a read error forces the switch.
  if (packet && m_currentPacket.mediaType == RK_MEDIA_TYPE_VIDEO && (packet->flags & RK_PKT_FLAG_KEY)) {
    m_lastKeyFramePtsUs = packet->pts;
    m_lastKeyFrameSeqNum = packet->extra;
  }
  // Comes after the key frame update, so those fields already describe the packet just written.
  if (m_bSwitchDataSourcePending) switchDataSourceIfNeeded();
  postPacketEvent();
}

// Posts the buffer levels and a summary of the current packet, limited to one round per
// kPacketEventIntervalUs so that not each packet causes events.
void RkDemuxerThread::postPacketEvent() {
  if (!m_coreContext.eventCenter) return;
  const int64_t now = rkTickCountUs();
  // 0 means nothing was posted yet and lets the first round through; a negative time blocks
  // posting altogether. After a post at 10 s, a packet at 11.5 s is skipped and one at 12 s posts
  // again.
  if (m_lastPacketEventTimeUs != 0 &&
      (m_lastPacketEventTimeUs < 0 || now - m_lastPacketEventTimeUs < kPacketEventIntervalUs)) {
    return;
  }
  m_lastPacketEventTimeUs = now;
  if (IRkPacketWrite* queue = m_packetQueue.load()) {
    post(kEventVideoBuffered, rk_event_center::RkEventValue(int64_t{queue->getVideoBufferedDurationUs()}));
    post(kEventAudioBuffered, rk_event_center::RkEventValue(int64_t{queue->getAudioBufferedDurationUs()}));
  }
  // A new object for each event, shared through pObject, so a later packet does not change the
  // data of an event already posted. Without a packet just the error code is filled in here.
  auto params = std::make_shared<rk_event_center::RkPacketParamsObject>();
  if (const RkPacket* packet = m_currentPacket.packet) {
    params->durationUs = packet->duration;
    params->size = packet->size;
    params->flags = packet->flags;
    params->mediaType = m_currentPacket.mediaType;
  }
  params->errorCode = m_lastResult;
  rk_event_center::RkEventValue value(int32_t{-1});
  value.pObject = params;
  post(kEventPacket, value);
}

// Speeds playback up while too much is buffered and returns to normal once the buffer has shrunk.
// The change travels through the packet queue as an event without a packet.
void RkDemuxerThread::handleReduceLiveLatency() {
  const IRkTrackDemuxer::Config& config = m_openParams.config;
  IRkPacketWrite* queue = m_packetQueue.load();
  // Applies to input without a known duration, other than hls. The rate test is written as a
  // negated comparison so that NaN is rejected along with rates up to 1.0.
  if (config.reduceLiveLatencyMode != 1 || config.reduceLiveLatencyThresholdUs <= 0 ||
      !(config.reduceLiveLatencyRate > 1.0f) || !m_trackDemuxer || m_durationUs > 0 || !queue ||
      m_containerFormat.find("hls") != std::string::npos) {
    return;
  }
  const int64_t t = config.reduceLiveLatencyThresholdUs;
  const int64_t a = queue->getAudioBufferedDurationUs();
  const int64_t v = queue->getVideoBufferedDurationUs();
  bool on = false;
  bool off = false;
  // The gap between the two limits prevents constant toggling. With a threshold of 1 s, it turns
  // on above 2 s, off at 1 s or less, and at 1.5 s stays as it is. For track type 2 both streams
  // must meet the limit.
  switch (m_trackType) {
    case 2: on = 2 * t < a && 2 * t < v; off = a <= t && v <= t; break;
    case 0: on = 2 * t < v; off = v <= t; break;
    case 1: on = 2 * t < a; off = a <= t; break;
    default: return;
  }
  // The threshold is positive here, so on and off cannot both hold, and an event is sent just when
  // the state really changes.
  if ((on && !m_reduceLatencyActive) || (off && m_reduceLatencyActive)) {
    const float rate = on ? config.reduceLiveLatencyRate : 1.0f;
    RkPacketWrapper change;
    change.startingEvent.typeFlags = RkAVDataStartingEvent::CHANGE_PLAYBACK_RATE;
    change.startingEvent.playbackRate = rate;
    // Counts up even if the write fails, so an id is not used for two attempts.
    change.startingEvent.playbackRateId = m_rateChangeId++;
    const int result = queue->writePacketToAllStream(change);
    // The state follows only a successful write. After a failed one the condition above still
    // holds, and the next packet tries again if the levels are unchanged.
    if (result == RK_OK) m_reduceLatencyActive = on;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                on ? "Reduce live latency on, rate:%f, rateID:%d, trackType:%s, audioPktDurationUs:%lld, "
                     "videoPktDurationUs:%lld, ret:%d."
                   : "Reduce live latency off, rate:%f, rateID:%d, trackType:%s, audioPktDurationUs:%lld, "
                     "videoPktDurationUs:%lld, ret:%d.",
                rate, change.startingEvent.playbackRateId, getRkTrackTypeName(m_trackType),
                rkLogInt64(a), rkLogInt64(v), result);
  }
}

// ---------------------------------------------------------------- buffering

void RkDemuxerThread::handleBufferStatus() {
  // First buffering comes before all other decisions. After it, the water marks of the strategy
  // decide if there is one, otherwise the packet counts and thresholds of this class.
  const char* tag = this->tag().c_str();
  if (m_lastResult == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "demuxer reached eof\n");
    if (m_eventCallback) m_eventCallback->onEofReached(m_trackIndex);
  }
  if (m_isFirstBuffering) {
    handleFirstBuffering();
    return;
  }
  if (!m_bufferStrategy) {
    // With this type set, neither an empty buffer nor the end of buffering is judged.
    if (m_openParams.bufferStrategyConfig.type == rk_buffer_strategy::RK_BUFFER_STRATEGY_UNABLE) return;
    if (m_isBuffering) {
      handleBuffering();
    } else if (isBufferEmpty()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "buffer is empty.\n");
      // Reports only; m_isBuffering becomes true later, in onBufferingStart.
      onBufferEmpty();
    }
    return;
  }
  if (m_isBuffering) {
    // An idle thread reads nothing more, so the high water mark might never come; buffering ends
    // with what is there.
    const bool idle = threadState() == kIdle && !m_bufferAfterSeekPause;
    if (idle || m_bufferStrategy->DetermineBufferWaterMark() == rk_buffer_strategy::RK_BUFFER_WATER_MARK_HIGH) {
      m_isBuffering = false;
      if (m_eventCallback) m_eventCallback->onBufferingDone(m_trackIndex);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onBufferingDone, buffer is high watemark.\n");
    }
  } else if (threadState() == kRunning &&
             m_bufferStrategy->DetermineBufferWaterMark() == rk_buffer_strategy::RK_BUFFER_WATER_MARK_LOW) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onBufferEmpty, buffer is low watemark.\n");
    // Set at once, so that one dip below the low mark gives one report and the following steps
    // wait for the high mark.
    m_isBuffering = true;
    onBufferEmpty();
  }
}

void RkDemuxerThread::onBufferEmpty() {
  IRkPacketWrite* queue = m_packetQueue.load();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "buffer is empty, audiopktcnt:%d, videopktcnt:%d \n",
              queue ? queue->getAudioPacketCnt() : 0, queue ? queue->getVideoPacketCnt() : 0);
  if (m_eventCallback) m_eventCallback->onBufferEmpty(m_trackIndex);
}

// One packet left already counts as empty, so the report comes before the stream runs dry. For
// track type 2 both streams must be that low. An idle thread answers false: after the end of the
// input a draining queue is expected.
bool RkDemuxerThread::isBufferEmpty() {
  IRkPacketWrite* queue = m_packetQueue.load();
  if (threadState() == kIdle || !queue) return false;
  bool empty = false;
  switch (m_trackType) {
    case 2: empty = queue->getAudioPacketCnt() <= 1 && queue->getVideoPacketCnt() <= 1; break;
    case 1: empty = queue->getAudioPacketCnt() <= 1; break;
    case 0: empty = queue->getVideoPacketCnt() <= 1; break;
    default: return false;
  }
  if (empty) RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "m_trackType:%d isBufferEmpty:%d\n", m_trackType, 1);
  return empty;
}

// Ends the initial buffering when one of the streams has reached the preload duration or the
// thread has gone idle. With a preload of 500 ms, 600 ms of audio is enough even if video holds
// 100 ms.
void RkDemuxerThread::handleFirstBuffering() {
  IRkPacketWrite* queue = m_packetQueue.load();
  if (!queue) return;
  const int64_t threshold = m_openParams.config.nPreLoadPacketDurationUs;
  const int32_t ac = queue->getAudioPacketCnt();
  const int32_t vc = queue->getVideoPacketCnt();
  const int64_t a = queue->getAudioBufferedDurationUs();
  const int64_t v = queue->getVideoBufferedDurationUs();
  // Thins out the log: counts of 1, 6, 11 and so on pass.
  if (ac % 5 == 1 || vc % 5 == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                "isfirstbuffering, audio(pktcnt:%d durationUs:%lld),video(pktcnt:%d durationUs:%lld), avPktThreshold:%d\n",
                ac, rkLogInt64(a), vc, rkLogInt64(v),
                static_cast<int>(threshold));
  }
  // The side checks matter for a threshold of 0, which a stream the track does not have would meet
  // with its empty buffer.
  const bool full = (hasAudioSide() && a >= threshold) || (hasVideoSide() && v >= threshold);
  // Input shorter than the preload duration ends here through the idle state.
  if (!full && threadState() != kIdle) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
              "firstbuffering full or state move to idle,audio(pktcnt:%d durationUs:%lld), video(pktcnt:%d "
              "durationUs:%lld),avPktThreshold:%lld, threadState:%d\n",
              ac, rkLogInt64(a), vc, rkLogInt64(v),
              rkLogInt64(threshold), threadState());
  // Clears the flag before the callback, so the player is told when the first buffering is really
  // over.
  onStopFirstBuffering();
  if (m_eventCallback) m_eventCallback->onFirstBufferingDone(m_trackIndex);
}

void RkDemuxerThread::onStopFirstBuffering() {
  m_isFirstBuffering = false;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onStopFirstBuffering\n");
}

// Checks right away whether enough is buffered. If so, buffering is over before it began and
// m_isBuffering is not set; otherwise handleBufferStatus repeats the check after later packets.
void RkDemuxerThread::onBufferingStart(bool bufferAfterSeekPause) {
  const char* tag = this->tag().c_str();
  // Needed before handleBuffering, which measures the elapsed time from it.
  m_bufferingStartTimeUs = rkTickCountUs();
  // In effect during this call alone: each exit sets it back to false. Meanwhile isBufferingFull
  // reads it, so that an idle thread does not pass for a full buffer after a seek in pause.
  m_bufferAfterSeekPause = bufferAfterSeekPause;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Buffering Start at:%lldus, bufferAfterSeekPause:%d.\n",
              rkLogInt64(m_bufferingStartTimeUs), bufferAfterSeekPause ? 1 : 0);
  if (!m_bufferStrategy) {
    if (handleBuffering()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Buffering done at onBufferingStart() stage.");
      m_bufferAfterSeekPause = false;
      return;
    }
  } else if (m_bufferStrategy->DetermineBufferWaterMark() == rk_buffer_strategy::RK_BUFFER_WATER_MARK_HIGH) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Buffering done at onBufferingStart() stage.");
    m_isBuffering = false;
    if (m_eventCallback) m_eventCallback->onBufferingDone(m_trackIndex);
    m_bufferAfterSeekPause = false;
    return;
  }
  m_isBuffering = true;
  m_bufferAfterSeekPause = false;
}

// Returns true when there is nothing left to wait for. On reaching the thresholds it also ends the
// buffering state and reports it.
bool RkDemuxerThread::handleBuffering() {
  IRkPacketWrite* queue = m_packetQueue.load();
  // Here true comes without onBufferingDone: first buffering has its own end, and without a queue
  // there is nothing to measure.
  if (m_isFirstBuffering || !queue) return true;
  const int32_t ac = queue->getAudioPacketCnt();
  const int32_t vc = queue->getVideoPacketCnt();
  const int64_t a = queue->getAudioBufferedDurationUs();
  const int64_t v = queue->getVideoBufferedDurationUs();
  // The lower bound keeps the later subtraction of kMinCapacityUs from going negative: a reported
  // capacity of 0 counts as 40000 and leaves 0.
  const int64_t acap = std::max(queue->getAudioMaxBufferDurationUs(), kMinCapacityUs);
  const int64_t vcap = std::max(queue->getVideoMaxBufferDurationUs(), kMinCapacityUs);
  int64_t at = 0;
  int64_t vt = 0;
  calcSencondBufferingThresholds(acap, vcap, a, v, &at, &vt);
  if (ac % 30 == 1 || vc % 30 == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "isbuffering, audio(pktcnt:%d durationUs:%lld), video(pktcnt:%d durationUs:%lld)\n",
                ac, rkLogInt64(a), vc, rkLogInt64(v));
  }
  int64_t elapsed = rkTickCountUs() - m_bufferingStartTimeUs;
  // If the clock was set back, the distance still counts as elapsed time: -3 s becomes 3 s.
  if (elapsed < 0) elapsed = -elapsed;
  if (!isBufferingFull(a, acap, v, vcap, elapsed, at, vt)) return false;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
              "buffering full or state move to idle,audio(pktcnt:%d durationUs:%lld), video(pktcnt:%d durationUs:%lld),"
              "audiocapacity:%lld, videocapacity:%lld, threadState:%daudioBufferThresholdUs:%lld, "
              "videoBufferThresholdUs:%lld usecElapsed4Buffering:%lld us\n",
              ac, rkLogInt64(a), vc, rkLogInt64(v),
              rkLogInt64(acap), rkLogInt64(vcap), threadState(),
              rkLogInt64(at), rkLogInt64(vt),
              rkLogInt64(elapsed));
  m_isBuffering = false;
  if (m_eventCallback) m_eventCallback->onBufferingDone(m_trackIndex);
  // Adjusted thresholds hold for one buffering phase; the next one judges the interleaving afresh.
  m_adjustedThresholdsValid = false;
  return true;
}

// Here ac and vc are capacities in microseconds, whereas in handleBuffering the same names are
// packet counts. The order of the tests matters: idle state first, then the large configured
// minimum, then the capacity, then time and thresholds.
bool RkDemuxerThread::isBufferingFull(int64_t a, int64_t ac, int64_t v, int64_t vc, int64_t elapsedUs, int64_t at,
                                      int64_t vt) {
  if (threadState() == kIdle && !m_bufferAfterSeekPause) return true;
  const int64_t m = m_openParams.config.minBufferingPacketDurationUs;
  const bool thresholds = (hasAudioSide() && a >= at) || (hasVideoSide() && v >= vt);
  // A configured minimum above 1 s is decided by the thresholds alone, which
  // legacyBufferingThresholds has already limited to the capacity.
  if (m > 1000000) return thresholds;
  // A queue this close to its capacity can hardly take more, so waiting longer gains nothing. At a
  // capacity of 5 s this is reached at 4.96 s.
  if (a >= ac - kMinCapacityUs || v >= vc - kMinCapacityUs) return true;
  // The thresholds count early and late but not in between. With 1 s and 5 s configured, they can
  // end buffering at 0.5 s and again from 5 s on; at 3 s just a nearly full queue does.
  const bool timeCounts =
      elapsedUs <= m_openParams.config.minBufferingTimeUs || elapsedUs >= m_openParams.config.maxBufferingTimeUs;
  return timeCounts && thresholds;
}

// Carries the adjusted thresholds between the members and legacyBufferingThresholds, which works
// on its arguments alone.
void RkDemuxerThread::calcSencondBufferingThresholds(int64_t ac, int64_t vc, int64_t a, int64_t v, int64_t* at,
                                                     int64_t* vt) {
  AdjustedThresholds adjusted{m_adjustedThresholdsValid, m_adjustedAudioThresholdUs, m_adjustedVideoThresholdUs};
  // Remembered so that the change is logged once, in the call that makes it.
  const bool wasValid = adjusted.valid;
  legacyBufferingThresholds(m_openParams.config.minBufferingPacketDurationUs, m_trackType == 2, ac, vc, a, v, &adjusted,
                            at, vt);
  if (adjusted.valid && !wasValid) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                "AVPacketDetect, audioDurationUs(cur:%lld, max:%lld), videoDurationUs(cur:%lld, max:%lld), change "
                "Threshold to (audio:%lld, video:%lld).\n",
                rkLogInt64(a), rkLogInt64(ac), rkLogInt64(v),
                rkLogInt64(vc), rkLogInt64(*at),
                rkLogInt64(*vt));
  }
  m_adjustedThresholdsValid = adjusted.valid;
  m_adjustedAudioThresholdUs = adjusted.audioUs;
  m_adjustedVideoThresholdUs = adjusted.videoUs;
}

// Picks the base thresholds, then raises one of them if the two streams turn out badly
// interleaved. The choice is kept in adjusted for the following calls.
void RkDemuxerThread::legacyBufferingThresholds(int64_t m, bool avTrack, int64_t ac, int64_t vc, int64_t a, int64_t v,
                                                AdjustedThresholds* adjusted, int64_t* at, int64_t* vt) {
  // A minimum of 2 s with a capacity of 1.5 s gives 1.46 s, which the queue can still reach.
  // Otherwise two capacities above 4 s give 4 s each, and in the remaining cases each stream gets
  // two fifths of its own: 1.2 s for 3 s.
  if (m > 1000000) {
    *at = std::min(m, ac - kMinCapacityUs);
    *vt = std::min(m, vc - kMinCapacityUs);
  } else if (ac > kLegacyThresholdCapUs && vc > kLegacyThresholdCapUs) {
    *at = *vt = kLegacyThresholdCapUs;
  } else {
    *at = ac * 2 / 5;
    *vt = vc * 2 / 5;
  }
  // Interleaving concerns tracks that carry both audio and video.
  if (!avTrack) return;
  // Keeps the earlier choice, as the thin stream may have grown past the margin since and the
  // threshold would fall back in the middle of buffering.
  if (adjusted->valid) {
    *at = adjusted->audioUs;
    *vt = adjusted->videoUs;
    return;
  }
  // A badly interleaved file: one stream reaches its threshold while the
  // other holds almost nothing; the full one may then fill to its capacity.
  if (a >= *at && v <= kInterleavingMarginUs) {
    // With capacities of 5 s and base thresholds of 4 s, 4 s of audio beside 0.3 s of video moves
    // the audio threshold to 4.6 s. Buffering then goes on until audio gets there or video reaches
    // its unchanged 4 s.
    adjusted->audioUs = ac - kInterleavingMarginUs;
    adjusted->videoUs = *vt;
    adjusted->valid = true;
  }
  // The same for a full video and a thin audio stream. Both tests can hold together just with base
  // thresholds of at most 0.4 s; this one then overwrites the first.
  if (v >= *vt && a <= kInterleavingMarginUs) {
    adjusted->videoUs = vc - kInterleavingMarginUs;
    adjusted->audioUs = *at;
    adjusted->valid = true;
  }
  // Makes the new values count in the same call, so the stream that has just met its base
  // threshold does not end buffering yet.
  if (adjusted->valid) {
    *at = adjusted->audioUs;
    *vt = adjusted->videoUs;
  }
}
