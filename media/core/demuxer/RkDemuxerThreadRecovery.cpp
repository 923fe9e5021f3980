// Seeking, data-source switching and network recovery of the demuxer thread:
// every re-open makes a fresh track demuxer and installs it only once it
// opened.
#include <algorithm>
#include <chrono>
#include <thread>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/demuxer/IRkDemuxerPollStateCallback.h"
#include "media/core/demuxer/RkDemuxerThread.h"
#include "media/core/queues/IRkPacketWrite.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {


// The only real sleeps of the thread: short polls while it waits for the
// queue to drain or for the player to resume.
constexpr auto kPoll = std::chrono::milliseconds(10);
// At 10 ms a round, 20 rounds make handlePacketReadingError() wait about 200 ms in one call, split
// up so that an interrupt is noticed within one poll.
constexpr int kReadErrorPollRounds = 20;

// Switch modes of a data-source switch.
constexpr int kSwitchDefault = 0;
// Has no branch of its own in dealPacketQueueSwitchDataSource(): the limit stays 0 there, and 0
// means switch at once.
constexpr int kSwitchImmediately = 1;
constexpr int kSwitchFastKeepNoBuffering = 2;
constexpr int kSwitchAfterAllConsumed = 3;
// With more than 6.4 s buffered, the fast mode switches without waiting and has the queue cut down
// to this duration.
constexpr int64_t kSwitchFastLimitUs = 6400000;
// Added to the queue capacity, so that a queue filled exactly to its capacity still does not count
// as being over the limit.
constexpr int64_t kSwitchMarginUs = 400000;

const char* switchModeName(int mode) {
  switch (mode) {
    case kSwitchDefault: return "SWITCH_DEF_DEFAULT";
    case kSwitchImmediately: return "SWITCH_DEF_IMMEDIATELY";
    case kSwitchFastKeepNoBuffering: return "SWITCH_DEF_FAST_WITH_KEEP_NO_BUFFERING";
    case kSwitchAfterAllConsumed: return "SWITCH_DEF_AFTER_ALL_RESOURCE_CONSUME";
    default: return "SWITCH_DEF_UNKNOWN";
  }
}

}  // namespace

// Without a callback the player counts as not paused, so recovery goes ahead.
bool RkDemuxerThread::pausedByOutside() { return m_pollStateCallback && m_pollStateCallback->isPausedByOutside(); }

// Builds a demuxer and opens it, but does not install it: the caller owns *out even when the open
// failed, and has to close and delete it then. *out is null only when none could be created, so
// callers test the pointer before the result. The start position and seek mode stay behind in
// m_openParams.config after the call.
int RkDemuxerThread::reopen(int64_t startPosUs, int seekMode, uint32_t startingFlags, int32_t defSwitchPoint,
                            IRkTrackDemuxer** out) {
  *out = newTrackDemuxer();
  if (!*out) return RK_ERROR_GENERAL_NO_MEMORY;
  m_openParams.config.startPosUs = startPosUs;
  m_openParams.config.nStartPosSeekMode = seekMode;
  (*out)->setOptionLong(0, m_skipEndTimeUs, 0);
  (*out)->setLoopback(m_loopback, m_loopbackStart, m_loopbackEnd);
  RkAVDataStartingEvent starting;
  starting.typeFlags = startingFlags;
  // The switch point is filled in only together with its flag. tryRecoverNetworkError() opens
  // without that flag, so the 0 it passes goes unused.
  if (startingFlags & RkAVDataStartingEvent::DEF_SWITCH_POINT) starting.defSwitchPoint = defSwitchPoint;
  const int result = (*out)->open(m_dataSourceTrack, m_trackType, m_openParams.config, starting);
  return result;
}

// Makes one attempt to replace the demuxer at the given position. Each call uses up one retry, and
// a success does not give it back here. Once the budget is spent, lastError is returned unchanged,
// so the caller still reports the failure that started the recovery.
int RkDemuxerThread::tryRecoverNetworkError(int64_t positionUs, int seekMode, int lastError) {
  const char* tag = this->tag().c_str();
  ++m_networkRetryCount;
  // A duration of 0 or less is treated as live and has its own limit. The count is raised before
  // the test, so a limit of N lets N attempts through and refuses the one after.
  if ((m_durationUs <= 0 && m_networkRetryCount > kRecoveryLimitLive) ||
      (m_durationUs > 0 && m_networkRetryCount > kRecoveryLimitOnDemand)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "tryRecoverNetworkError reach max cnt:%d\n", m_networkRetryCount);
    return lastError;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "tryRecoverNetworkError start\n");
  // Reopens on the program that was playing, not on whichever index the configuration held last.
  m_openParams.config.nProgramIdx = m_currentProgramIndex;
  IRkTrackDemuxer* fresh = nullptr;
  const int result = reopen(positionUs, seekMode, RkAVDataStartingEvent::PTS_DISCONTINUOUS, 0, &fresh);
  if (!fresh) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "tryRecoverNetworkError failed to allocate demuxer\n");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "tryRecoverNetworkError failed to open the new data source, hr:%d\n", result);
    // The failed demuxer goes and m_trackDemuxer stays as it was, so the thread still holds a
    // demuxer to work with after a failed attempt.
    fresh->close();
    delete fresh;
    return result;
  }
  // The old demuxer is released only now that its successor is open. Its pointer is overwritten
  // right after the delete and must not be used in between.
  if (m_trackDemuxer) {
    m_trackDemuxer->close();
    delete m_trackDemuxer;
  }
  m_trackDemuxer = fresh;
  return RK_OK;
}

// Repeats tryRecoverNetworkError() until it succeeds, the tries run out or the time window closes.
// Each result is fed into the next try, so a refused retry hands back the latest error. With
// endOnlyAtSuccess set, an end-of-file result does not stop the loop; a seek leaves it unset
// because reaching the end is an acceptable outcome there.
int RkDemuxerThread::recoverBounded(int firstResult, int64_t positionUs, int seekMode, bool endOnlyAtSuccess) {
  int result = firstResult;
  // The window runs from the failed open or seek, not from each try: slow
  // re-opens must not stretch it.
  const int64_t failedAt = rkTickCountUs();
  for (int tries = 0; tries < kRecoveryTriesPerFailure; ++tries) {
    // Tested before a try, not during it: a try begun just inside the window may still finish
    // after it.
    if (rkTickCountUs() - failedAt > kRecoveryWindowUs) break;
    result = tryRecoverNetworkError(positionUs, seekMode, result);
    if (result == RK_OK || (!endOnlyAtSuccess && result == RK_ERROR_GENERAL_EOF)) break;
  }
  return result;
}

// --------------------------------------------------------------------- seek

void RkDemuxerThread::onSeek(const RkMessageQueue::MessageBlock& block) {
  const char* tag = this->tag().c_str();
  // Without a demuxer or a callback the message is dropped, and neither completion nor error is
  // reported.
  if (!m_trackDemuxer || !m_eventCallback) return;
  const int64_t position = block.lParam1;
  const int mode = block.nParam2;
  int result;
  // A source switch still waiting is carried out as part of the seek: the new source is opened
  // right at the target, which saves seeking in a source about to be closed.
  // executeSwitchDataSource() does its own network recovery, so only the plain seek needs it here.
  if (!m_bSwitchDataSourcePending) {
    result = m_trackDemuxer->seek(position, mode);
    if (isNetworkError(result)) result = recoverBounded(result, position, mode, false);
  } else {
    result = executeSwitchDataSource(position, mode, true);
  }
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "onseek check posUs:%lld m_currentAudioUniqueId:%d m_bSwitchAudioTrackPending:%d "
              "m_pendingSwitchAudioUniqueId:%d\n",
              rkLogInt64(position), sep.m_currentAudioUniqueId,
              sep.m_bSwitchAudioTrackPending ? 1 : 0,
              sep.m_pendingSwitchAudioUniqueId);
  // The level is tested once up front so that the track map is not walked for nothing when info
  // logging is off.
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onseek check internal audiotrack id map size:%d id numbers:\n",
                static_cast<int>(m_internalAudioTracks.size()));
    for (const auto& entry : m_internalAudioTracks) RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "track:%d \n", entry.first);
  }
  bool switchFailed = false;
  if (sep.m_bSwitchAudioTrackPending) {
    // The pending switch happens here, at the seek position. It is no
    // longer pending either way: the read loop must not open it again.
    sep.m_bSwitchAudioTrackPending = false;
    sep.m_switchAtPrepare = false;
    const int switchResult = executeSwitchAudioTrack(sep.m_pendingSwitchAudioUniqueId, position);
    switchFailed = switchResult != RK_OK;
    // A failed seek stays failed whatever the audio switch did.
    if (result == RK_OK || result == RK_ERROR_GENERAL_EOF) result = switchResult;
  } else if (separateAudioTrackInUse()) {
    // A separate audio track that stays in use has to follow the seek too. Only the request is
    // noted here; a pending audio switch does not need it because it opens at the seek position.
    sep.m_needSeek = true;
  }
  // End of file counts as a finished seek, since a target at the very end is legitimate. A bSync
  // message gets no completion callback, whereas errors are reported for both kinds.
  if (result == RK_OK || result == RK_ERROR_GENERAL_EOF) {
    if (!block.bSync) m_eventCallback->onSeekComplete(m_trackIndex, block.nParam3, result);
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Failed to seek, hr:%d isSwitchAudioTrackFailed:%d\n", result,
                switchFailed ? 1 : 0);
    m_eventCallback->onError(m_trackIndex, result);
    setThreadState(kIdle);
  }
  // Runs after failures as well. The pending packet, the saved error codes and the error count all
  // belong to the position before the seek; left in place, an old error code would be reused by
  // handleTryGetNextPacket() for the next failed read.
  m_lastKeyFramePtsUs = position;
  m_packetPending = false;
  m_lastResult = 0;
  m_lastErrorCode = 0;
  m_readErrorCount = 0;
  sep.resetTiming();
}

// ------------------------------------------------------- data-source switch

void RkDemuxerThread::onSwitchDataSource(RkMessageQueue::MessageBlock& block) {
  // Only records the request. The switch itself happens later, either through
  // switchDataSourceIfNeeded() or inside the next seek, whichever comes first. A further request
  // arriving before that replaces this one and restarts its timeout.
  const char* tag = this->tag().c_str();
  auto* wrapper = dynamic_cast<DataSourceParamWrapper*>(block.pParamsObject);
  // The cast gives null for a missing object as well as for one of another type. The clip list
  // must not be empty because its first entry is read for the log below.
  if (!wrapper || wrapper->track.clips.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "onSwitchDataSource, invalid DataSourceParamWrapper, do not switch");
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onSwitchDataSource, ID:%d, switchDefMode:%d, first url:%s\n", block.nParam2,
              block.nParam3, wrapper->track.clips.front().path.c_str());
  m_dataSourceTrack = wrapper->track;
  m_dataSourceId = block.nParam2;
  m_bSwitchDataSourcePending = true;
  m_switchDataSourceStartTimeUs = rkTickCountUs();
  // The default mode is turned into the fast mode here, so the later limit selection never sees
  // the default and does not take it for an immediate switch.
  m_switchDefMode = block.nParam3 == kSwitchDefault ? kSwitchFastKeepNoBuffering : block.nParam3;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "onSwitchDataSource, final switchDefMode:%s\n", switchModeName(m_switchDefMode));
}

// Carries out a recorded switch once the queue and the current packet allow it. The position
// handed on is where the new source has to take over: the point returned by trimming the queue, or
// the timestamp of the current packet.
void RkDemuxerThread::switchDataSourceIfNeeded() {
  int64_t position = 0;
  const bool needed = dealPacketQueueSwitchDataSource(&position);
  if (!needed) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "switchDataSourceIfNeeded sequenceNum:%d bNeedToSwitch:%d lastPts:%lld.\n",
              m_currentPacket.packet ? m_currentPacket.packet->extra : 0, 1, rkLogInt64(position));
  normalSwitchDataSource(position, 0);
}

bool RkDemuxerThread::dealPacketQueueSwitchDataSource(int64_t* positionUs) {
  IRkPacketWrite* queue = m_packetQueue.load();
  if (!queue) return false;
  // The shorter of the audio and video buffers decides, because playback stalls as soon as one of
  // them runs dry.
  const int64_t current = std::min(queue->getAudioBufferedDurationUs(), queue->getVideoBufferedDurationUs());
  const int64_t capacity = std::min(queue->getAudioMaxBufferDurationUs(), queue->getVideoMaxBufferDurationUs());
  // A limit of 0 means switch at once. The fast mode uses 6.4 s; the consume-all mode uses the
  // capacity plus 0.4 s, so a 10 s queue gets 10.4 s. In fast mode with 8 s buffered, the queue is
  // trimmed to 6.4 s and the switch starts where that ends; with 5 s buffered, nothing is trimmed
  // and the current packet's timestamp is used.
  int64_t limit = 0;
  if (m_switchDefMode == kSwitchFastKeepNoBuffering) limit = kSwitchFastLimitUs;
  if (m_switchDefMode == kSwitchAfterAllConsumed) limit = capacity + kSwitchMarginUs;
  const RkPacket* packet = m_currentPacket.packet;
  // Even an immediate switch waits for a current packet with a timestamp, the fallback position
  // when nothing is trimmed.
  if (!packet || packet->pts == RK_NOPTS || !isReadyForSwitchDataSource(limit, current)) return false;
  *positionUs = (limit == 0 || limit < current) ? queue->clearPacketQueueItemByDurationUs(limit) : packet->pts;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
              "dealPacketQueueSwitchDataSource, queueLimitBufferDurationUs:%lld, currentMinBufferedDurationUs:%lld, "
              "lastDataPtsUs:%lld",
              rkLogInt64(limit), rkLogInt64(current),
              rkLogInt64(*positionUs));
  return true;
}

// Answers in stages: a limit of 0 is ready at once, a buffer above the limit is ready too, and
// otherwise the current packet must be a usable joining point and the buffer either full enough or
// the wait too long.
bool RkDemuxerThread::isReadyForSwitchDataSource(int64_t limitUs, int64_t currentUs) {
  const char* tag = this->tag().c_str();
  if (limitUs == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "isReadyForSwitchDataSource, switch source at once.\n");
    return true;
  }
  if (currentUs > limitUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "isReadyForSwitchDataSource, current buffer duration(%lld) greater than limit duration(%lld).\n",
                rkLogInt64(currentUs), rkLogInt64(limitUs));
    return true;
  }
  const RkPacket* packet = m_currentPacket.packet;
  if (!packet || packet->pts == RK_NOPTS) return false;
  RkTrackDemuxerVideoParams video;
  // Preset so that a missing demuxer, or a source that fills in no video, reads as having no
  // video.
  video.videoCodecID = -1;
  if (m_trackDemuxer) m_trackDemuxer->getVideoParams(video);
  // With video present, the switch waits for a video key frame, even when the timeout has passed.
  // Audio-only sources can switch at any packet.
  if (video.videoCodecID != -1 &&
      !(m_currentPacket.mediaType == RK_MEDIA_TYPE_VIDEO && (packet->flags & RK_PKT_FLAG_KEY))) {
    return false;
  }
  IRkPacketWrite* queue = m_packetQueue.load();
  const int64_t capacity = queue ? std::min(queue->getAudioMaxBufferDurationUs(), queue->getVideoMaxBufferDurationUs()) : 0;
  int64_t minimum = m_openParams.config.dataSourceSwitchMinBufferDurationUs;
  // A minimum at or above the capacity might never be reached, so 80 percent of the capacity is
  // used instead: with both at 5 s, about 4 s is enough.
  if (minimum >= capacity) minimum = static_cast<int64_t>(static_cast<float>(capacity) * 0.8f);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "isMeetSwitchDataConfigConditions, currentMinBufferedDurationUs:%lld, dataSourceSwitchMinBufferDurationUs:%lld, "
              "m_switchDataSourceStartTimeUs:%lld, dataSourceSwitchTimeOutUs:%lld",
              rkLogInt64(currentUs), rkLogInt64(minimum),
              rkLogInt64(m_switchDataSourceStartTimeUs),
              rkLogInt64(m_openParams.config.dataSourceSwitchTimeOutUs));
  // The timeout counts from the moment the switch was requested and keeps a slow source from
  // holding it up when the buffer never reaches the minimum.
  return currentUs >= minimum || rkTickCountUs() - m_switchDataSourceStartTimeUs >= m_openParams.config.dataSourceSwitchTimeOutUs;
}

// The switch during playback, as opposed to the one within a seek. A failure is final here: it is
// reported once and the thread goes idle.
void RkDemuxerThread::normalSwitchDataSource(int64_t positionUs, int sequenceNum) {
  const char* tag = this->tag().c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "normalSwitchDataSource start switching\n");
  const int result = executeSwitchDataSource(positionUs, sequenceNum, false);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "normalSwitchDataSource failed to switch, hr:%d\n", result);
    if (m_eventCallback) m_eventCallback->onError(m_trackIndex, result);
    setThreadState(kIdle);
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "normalSwitchDataSource finished switching\n");
}

// The second argument has two meanings: the seek mode when seekVariant is set, otherwise the
// sequence number to start from. The seek variant marks the timestamps as discontinuous, while the
// playing variant marks a switch point carrying the data-source ID and starts at the next key
// frame.
int RkDemuxerThread::executeSwitchDataSource(int64_t positionUs, int sequenceNumOrMode, bool seekVariant) {
  const char* tag = this->tag().c_str();
  // Cleared before anything can fail, so that a failed switch is not started over by the read
  // loop.
  m_bSwitchDataSourcePending = false;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "executeSwitchDataSource start\n");
  int mode = SEEK_MODE_NEXT_KEY_FRAME;
  uint32_t flags = RkAVDataStartingEvent::DEF_SWITCH_POINT;
  if (seekVariant) {
    mode = sequenceNumOrMode;
    flags = RkAVDataStartingEvent::PTS_DISCONTINUOUS;
    if (separateAudioTrackInUse()) m_openParams.config.bUseSeparateAudioTrack = true;
  } else {
    m_openParams.config.nStartSeqNum = sequenceNumOrMode;
  }
  IRkTrackDemuxer* fresh = nullptr;
  int result = reopen(positionUs, mode, flags, m_dataSourceId, &fresh);
  if (!fresh) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "executeSwitchDataSource failed to allocate demuxer\n");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  bool recovered = false;
  if (isNetworkError(result)) {
    // A successful recovery puts its own demuxer into m_trackDemuxer, while fresh remains the one
    // whose open failed. The recovered flag tells these cases apart below; installing fresh then
    // would throw away the working demuxer.
    result = recoverBounded(result, positionUs, mode, true);
    recovered = result == RK_OK;
  }
  // End of file is no failure for a switch: the code goes on to install the demuxer and returns
  // RK_OK.
  if (result == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(seekVariant ? RK_LOG_LEVEL_ERROR : RK_LOG_LEVEL_WARNING, tag,
                seekVariant ? "executeSwitchDataSource return EOF.\n" : "executeSwitchDataSource reach EOF.\n");
  } else if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "executeSwitchDataSource failed to open the new data source, hr:%d\n", result);
    fresh->close();
    delete fresh;
    return result;
  }
  m_currentProgramIndex = m_openParams.config.nProgramIdx;
  if (recovered) {
    // The recovery installed a demuxer of the new source already.
    fresh->close();
    delete fresh;
  } else {
    if (m_trackDemuxer) {
      m_trackDemuxer->close();
      delete m_trackDemuxer;
    }
    m_trackDemuxer = fresh;
  }
  // The next separate audio packet carries the switch mark.
  m_separateAudioTrackCtx.resetTiming();
  m_separateAudioTrackCtx.m_rightAfterSwitchDef = true;
  if (seekVariant) return RK_OK;
  IRkPacketWrite* queue = m_packetQueue.load();
  // Queued subtitles of the old source are dropped relative to the switch position. This has to
  // come before dealWithSwitchDataSourceParams(), which clears the subtitle track list the loop
  // needs.
  for (const SubtitleTrack& track : m_subtitleTracks) {
    if (!track.selected) continue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "[Sub] clearRedundantSubtitlePacket uniqueId %d, streamindex %d ptsUs %lld\n",
                track.uniqueId, track.streamIndex, rkLogInt64(positionUs));
    if (queue) queue->clearSubtitlePacketQueueItemByPtsUs(track.streamIndex, positionUs);
  }
  dealWithSwitchDataSourceParams(positionUs);
  return RK_OK;
}

// Replaces everything published about the old source: duration, track list and selection. Old
// track IDs are withdrawn before new ones are registered, and both internal ID lists are emptied
// in step with that, so no ID of the old source survives.
void RkDemuxerThread::dealWithSwitchDataSourceParams(int64_t positionUs) {
  if (!m_eventCallback || !m_trackDemuxer) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "dealWithSwitchDataSourceParams\n");
  RkTrackDemuxerAudioParams audio;
  m_trackDemuxer->getAudioParams(audio);
  RkTrackDemuxerVideoParams video;
  m_trackDemuxer->getVideoParams(video);
  int64_t duration = 0;
  m_trackDemuxer->getDuration(duration);
  m_durationUs = duration;
  m_eventCallback->onDurationUpdate(duration);
  for (int id : m_registeredTrackIds) m_eventCallback->removeTrackInfo(id);
  m_registeredTrackIds.clear();
  m_internalAudioTracks.clear();
  int selectedAudio = -1;
  for (const RkDemuxerTrackInfo& info : audio.tracks) {
    int id = -1;
    // The ID comes back through the second argument and becomes the key under which the stream
    // index is stored for later audio switches.
    m_eventCallback->addTrackInfo(info, &id);
    m_internalAudioTracks[id] = info.streamIndex;
    m_registeredTrackIds.push_back(id);
    if (info.selected) selectedAudio = id;
  }
  for (const RkDemuxerTrackInfo& info : video.tracks) {
    int id = -1;
    m_eventCallback->addTrackInfo(info, &id);
    m_registeredTrackIds.push_back(id);
  }
  // Stays -1 when the new source has no selected audio track; with several marked as selected, the
  // last one counts.
  m_separateAudioTrackCtx.m_currentAudioUniqueId = selectedAudio;
  m_eventCallback->onTrackSelected(2, selectedAudio);
  for (const SubtitleTrack& track : m_subtitleTracks) {
    if (track.selected) {
      // A selected subtitle track gets its command before its info is removed, while the ID in the
      // command is still registered.
      RkSubtitleTrackCommand drain;
      drain.kind = 2;
      drain.trackId = track.uniqueId;
      drain.value = -1;
      m_eventCallback->onSubtitleTrackCommand(drain);
    }
    m_eventCallback->removeTrackInfo(track.uniqueId);
  }
  m_subtitleTracks.clear();
  RkTrackDemuxerSubtitleParams subtitle;
  m_trackDemuxer->getSubtitleParams(subtitle);
  // Called with m_subtitleTracks already emptied, so the new source's tracks do not mix with the
  // old ones.
  handleSubtitleTracks(subtitle.tracks, positionUs);
}

// ----------------------------------------------------------------- recovery

bool RkDemuxerThread::handleTryGetNextPacket(int64_t lastPtsUs) {
  const char* tag = this->tag().c_str();
  // Handles a failed read before the caller judges it. False means that nothing is to be done this
  // round and the read should be repeated; true means the caller goes on with m_lastResult, which
  // a recovery may have turned into success. The saved error code replaces the raw one first, as
  // it decides whether this is a network error at all.
  if (m_lastResult != 0 && m_lastErrorCode != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "getNextPacket failed:%d, re-use last error code:%d", m_lastResult,
                m_lastErrorCode);
    m_lastResult = m_lastErrorCode;
  }
  if (!isNetworkError(m_lastResult)) return true;
  if (pausedByOutside()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "tryGetNextPacket failed:%d, and paused by outside.", m_lastResult);
    // While the player is paused, nothing is reopened and the retry count starts over, so a long
    // pause does not eat into the budget. The short sleep keeps the loop from spinning.
    m_networkRetryCount = 0;
    std::this_thread::sleep_for(kPoll);
    return false;
  }
  // Without a last timestamp there is no position to reopen at, so the error goes to the caller
  // unhandled.
  if (lastPtsUs != RK_NOPTS) {
    handleNetworkError(lastPtsUs);
    if (m_lastResult != 0 && m_lastErrorCode != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "handleNetworkError failed:%d, re-use last error code:%d", m_lastResult,
                  m_lastErrorCode);
      m_lastResult = m_lastErrorCode;
    }
    // Asked again because the recovery can take a while and the player may have been paused
    // meanwhile; the error is then held back rather than reported.
    if (isNetworkError(m_lastResult) && pausedByOutside()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handleNetworkError failed:%d, and paused by outside.", m_lastResult);
      m_networkRetryCount = 0;
      std::this_thread::sleep_for(kPoll);
      return false;
    }
  }
  return true;
}

// Counts a recovery as done only when the reopened demuxer also delivers a packet or reports the
// end, since a source may open and still fail at the first read. The outcome is left in
// m_lastResult, and the packet in m_currentPacket.
void RkDemuxerThread::handleNetworkError(int64_t lastPtsUs) {
  const char* tag = this->tag().c_str();
  const int64_t started = rkTickCountUs();
  for (int round = 0; round < kRecoveryTriesPerFailure; ++round) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "tryRecoverNetworkError startPosUs:%lld\n",
                rkLogInt64(lastPtsUs));
    m_lastResult = tryRecoverNetworkError(lastPtsUs, SEEK_MODE_ACCURATE_POSITION, m_lastResult);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "tryRecoverNetworkError result:%d\n", m_lastResult);
    if (m_lastResult == RK_OK) {
      // Drops the packet of the replaced demuxer before the new one writes into the same place.
      m_currentPacket.clear();
      m_lastResult = m_trackDemuxer->getNextPacket(m_currentPacket);
      if (m_lastResult == RK_OK || m_lastResult == RK_ERROR_GENERAL_EOF) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "tryRecoverNetworkError getNextPacket success,result:%d\n", m_lastResult);
        return;
      }
      if (rkTickCountUs() - started > kRecoveryWindowUs) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "tryRecoverNetworkError getNextPacket timeout.\n");
        return;
      }
    } else if (rkTickCountUs() - started > kRecoveryWindowUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "tryRecoverNetworkError timeout.\n");
      return;
    }
  }
}

void RkDemuxerThread::handlePacketReadingError() {
  const char* tag = this->tag().c_str();
  IRkPacketWrite* queue = m_packetQueue.load();
  const int32_t audio = queue ? queue->getAudioPacketCnt() : 0;
  const int32_t video = queue ? queue->getVideoPacketCnt() : 0;
  // While packets are queued and the player is not buffering, the error can wait: playback lives
  // on the queue, and the thread state is left alone so that reading can be tried again. With the
  // queue empty or the player already buffering, the error is reported and the thread goes idle.
  if (!m_isBuffering && (audio > 0 || video > 0)) {
    // Logs at counts 0, 10, 20 and so on, to keep a lasting failure from flooding the log.
    if (m_readErrorCount % 10 == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
                  "Failed to read next packet, hr:%d. Packet buffer(a:%d v:%d) not empty, error count:%d. Try again",
                  m_lastResult, audio, video, m_readErrorCount);
    }
    for (int round = 0; round < kReadErrorPollRounds; ++round) {
      if (m_interruptCallback && m_interruptCallback->isInterrupted()) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handlePacketReadingError, interrupted, pollCnt:%d", round);
        return;
      }
      std::this_thread::sleep_for(kPoll);
    }
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
              "Failed to read next packet, hr:%d. Packet buffer(a:%d v:%d); error count:%d; isBuffering:%d. Report the error",
              m_lastResult, audio, video, m_readErrorCount, m_isBuffering ? 1 : 0);
  if (m_eventCallback) m_eventCallback->onError(m_trackIndex, m_lastResult);
  setThreadState(kIdle);
}
