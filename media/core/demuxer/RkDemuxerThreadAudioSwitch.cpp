// Audio-track switching of the demuxer thread, and the separate audio tracks
// whose packets replace the container's audio packets in the read loop. The
// container's audio keeps being read: its timestamps are the reference the
// separate track is kept in step with.
#include <algorithm>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/RkDemuxerThread.h"
#include "media/core/queues/IRkPacketWrite.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {


// End of file counts as readable, because a read or an open that ends the input may still hand
// over a packet or an event that has to reach the queue.
bool readOk(int result) { return result == RK_OK || result == RK_ERROR_GENERAL_EOF; }

// Looks at the event flags and not at the packet, since a wrapper without a packet can carry the
// loop mark too.
bool hasLoopStart(const RkPacketWrapper& wrapper) {
  return (wrapper.startingEvent.typeFlags & RkAVDataStartingEvent::LOOPBACK_START) != 0;
}

}  // namespace

// The current id may name an internal track as well, so being set is not enough: the id must also
// be absent from m_internalAudioTracks. With -1, no track has been chosen and the container's
// audio is output as read.
bool RkDemuxerThread::separateAudioTrackInUse() const {
  const int id = m_separateAudioTrackCtx.m_currentAudioUniqueId;
  return id != -1 && m_internalAudioTracks.count(id) == 0;
}

// A request ends in one of three ways: the current track is answered at once, an internal track is
// selected in the open demuxer, and any other id is left pending for switchAudioTrackIfNeeded or
// switchAudioTrackAtEnd.
void RkDemuxerThread::onSwitchAudioTrack(int uniqueId, int64_t switchIndex) {
  const char* tag = this->tag().c_str();
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "RkDemuxerThread::onSwitchAudioTrack, uniqueId=%d switchIndex=%d", uniqueId,
              static_cast<int>(switchIndex));
  // Stored ahead of the early returns, as the later callbacks and the switch mark of the new track
  // take the index from here. A negative uniqueId therefore changes nothing but the index.
  sep.m_switchIndex = switchIndex;
  if (uniqueId < 0) return;
  if (uniqueId == sep.m_currentAudioUniqueId) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "RkDemuxerThread::onSwitchAudioTrack uniqueId is same with m_currentAudioUniqueId\n");
    if (m_eventCallback) m_eventCallback->onTrackSwitchEnd(RK_MEDIA_TYPE_AUDIO, switchIndex);
    return;
  }
  const auto internal = m_internalAudioTracks.find(uniqueId);
  if (internal == m_internalAudioTracks.end()) {
    // A separate track: opened by the read loop once enough is buffered.
    sep.m_bSwitchAudioTrackPending = true;
    // One slot holds the pending id, so a newer request for a separate track replaces an older one
    // that has not been opened yet.
    sep.m_pendingSwitchAudioUniqueId = uniqueId;
    sep.m_switchAtPrepare = false;
    // Base of the timeout in switchAudioTrackIfNeeded.
    sep.m_switchStartTimeUs = rkTickCountUs();
    // The read loop has nothing left to read: it would never get to it.
    if (m_lastResult == RK_ERROR_GENERAL_EOF && !m_packetPending) switchAudioTrackAtEnd();
    return;
  }
  // With an internal id as the current one, separateAudioTrackInUse turns false and container
  // packets are no longer replaced. A separate switch that was still pending is dropped, or it
  // would undo this one at a later audio packet.
  sep.m_needSeek = false;
  sep.m_currentAudioUniqueId = uniqueId;
  sep.m_bSwitchAudioTrackPending = false;
  // The setting goes to both places: the open demuxer for the packets to come, and
  // m_openParams.config for later opens that are given this config.
  if (m_trackDemuxer) {
    m_openParams.config.bUseSeparateAudioTrack = false;
    m_trackDemuxer->setUseSeparateAudioTrack(false);
    m_trackDemuxer->selectInternalAudioTrack(RK_MEDIA_TYPE_AUDIO, internal->second, static_cast<int>(switchIndex));
  }
}

// Called for audio packets while a switch is pending, and returns with the switch still pending
// until enough is buffered or the wait has timed out. It then opens the track at the pts of the
// current container packet, so the new audio joins where the old one stands.
void RkDemuxerThread::switchAudioTrackIfNeeded() {
  const char* tag = this->tag().c_str();
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  if (m_currentPacket.mediaType != RK_MEDIA_TYPE_AUDIO) return;
  // A switch asked for at prepare skips the wait, but needs a packet whose pts can serve as the
  // start position. Without one it goes through the buffer test like the others.
  const bool immediate = sep.m_switchAtPrepare && m_currentPacket.packet;
  if (!immediate) {
    IRkPacketWrite* queue = m_packetQueue.load();
    const int64_t elapsed = rkTickCountUs() - sep.m_switchStartTimeUs;
    const int64_t audio = queue ? queue->getAudioBufferedDurationUs() : 0;
    const int64_t video = queue ? queue->getVideoBufferedDurationUs() : 0;
    // The weaker stream decides. If one of them has nothing buffered the minimum is 0, and with a
    // positive configured minimum just the timeout lets the switch go on.
    const int64_t buffered = std::min(audio, video);
    const IRkTrackDemuxer::Config& config = m_openParams.config;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "switchAudioTrackIfNeeded, timeElapsedUs:%lld, timeOutUs:%lld, audioPktCnt:%d, videoPktCnt:%d, "
                "dataSourceSwitchMinBufferDurationUs:%d\n",
                rkLogInt64(elapsed),
                rkLogInt64(config.dataSourceSwitchTimeOutUs),
                queue ? queue->getAudioPacketCnt() : 0,
                queue ? queue->getVideoPacketCnt() : 0, static_cast<int>(config.dataSourceSwitchMinBufferDurationUs));
    // Waits while both conditions hold. With a minimum of 2 s and a timeout of 5 s, 1.5 s of
    // buffer still waits after 3 s, but switches once 5 s have passed.
    if (buffered < config.dataSourceSwitchMinBufferDurationUs && elapsed < config.dataSourceSwitchTimeOutUs) return;
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "switchAudioTrackIfNeeded, immediately switch");
    sep.m_switchAtPrepare = false;
  }
  // Cleared before the attempt, so a failed switch is not tried again with the next audio packet.
  sep.m_bSwitchAudioTrackPending = false;
  int64_t startPosUs = m_openParams.config.startPosUs;
  if (m_currentPacket.packet) {
    startPosUs = m_currentPacket.packet->pts;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "switchAudioTrackIfNeeded, use last audio ptsUs:%lld\n",
                rkLogInt64(startPosUs));
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "switchAudioTrackIfNeeded, uniqueId=%d, startPosUS:%lld\n",
              sep.m_pendingSwitchAudioUniqueId, rkLogInt64(startPosUs));
  const int result = executeSwitchAudioTrack(sep.m_pendingSwitchAudioUniqueId, startPosUs);
  if (result == RK_OK) {
    // A switch the player asked for later is announced by the new track's
    // own switch mark; one asked for at prepare is answered here.
    if (immediate && m_eventCallback) m_eventCallback->onTrackSwitchEnd(RK_MEDIA_TYPE_AUDIO, sep.m_switchIndex);
  } else if (m_eventCallback) {
    // The old track is still in place after a failure, but the thread goes idle once the failure
    // has been reported.
    m_eventCallback->onTrackSwitchFail(RK_MEDIA_TYPE_AUDIO, sep.m_switchIndex, result);
    setThreadState(kIdle);
  }
}

// Stands in for switchAudioTrackIfNeeded when no further audio packet will come to trigger it. It
// does not wait for the buffer, and it reports success as well as failure itself.
void RkDemuxerThread::switchAudioTrackAtEnd() {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  // The end of input is reached without a pending switch too; the call then does nothing.
  if (!sep.m_bSwitchAudioTrackPending) return;
  sep.m_bSwitchAudioTrackPending = false;
  sep.m_switchAtPrepare = false;
  // The track is opened where the input ended; a later seek repositions it.
  const int64_t startPosUs = m_lastDataPtsUs != RK_NOPTS ? m_lastDataPtsUs : m_openParams.config.startPosUs;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "switchAudioTrackAtEnd, uniqueId=%d, startPosUS:%lld\n",
              sep.m_pendingSwitchAudioUniqueId, rkLogInt64(startPosUs));
  const int result = executeSwitchAudioTrack(sep.m_pendingSwitchAudioUniqueId, startPosUs);
  if (!m_eventCallback) return;
  if (result == RK_OK) {
    m_eventCallback->onTrackSwitchEnd(RK_MEDIA_TYPE_AUDIO, sep.m_switchIndex);
  } else {
    m_eventCallback->onTrackSwitchFail(RK_MEDIA_TYPE_AUDIO, sep.m_switchIndex, result);
  }
}

// Opens the new track completely before the old one is closed, so on failure sep.m_demuxer and the
// current id still describe the old track. Returns RK_OK also when the new track is already at its
// end.
int RkDemuxerThread::executeSwitchAudioTrack(int uniqueId, int64_t startPosUs) {
  const char* tag = this->tag().c_str();
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  const auto track = sep.m_audioTracks.find(uniqueId);
  if (track == sep.m_audioTracks.end()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "audio track for uniqueId %d not exist", uniqueId);
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // Owned by this function until it is stored in sep.m_demuxer; an exit before that has to close
  // and delete it.
  IRkTrackDemuxer* fresh = newTrackDemuxer();
  if (!fresh) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "executeSwitchAudioTrack failed to allocate demuxer\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "executeSwitchAudioTrack start, uniqueId=%d startPosUs:%lld\n", uniqueId,
              rkLogInt64(startPosUs));
  // Written into the shared open parameters and not into a copy: the position stays there after
  // the call, even if the open fails, and is the fallback start of the next switch.
  m_openParams.config.startPosUs = startPosUs;
  m_openParams.config.nStartPosSeekMode = SEEK_MODE_DEFAULT;
  // End skipping and loop range are the same as for the container and are set before the open, so
  // both demuxers follow the same range.
  fresh->setOptionLong(RK_TRACK_DEMUXER_OPTION_SKIP_END_TIME, m_skipEndTimeUs, 0);
  fresh->setLoopback(m_loopback, m_loopbackStart, m_loopbackEnd);
  // Handed to the open so that the new track itself carries the switch mark with the index the
  // player gave.
  RkAVDataStartingEvent starting;
  starting.typeFlags = RkAVDataStartingEvent::TRACK_SWITCH_POINT;
  starting.trackSwitchPoint = static_cast<int32_t>(sep.m_switchIndex);
  const int result = fresh->open(track->second, RK_TRACK_DEMUXER_TRACK_AUDIO, m_openParams.config, starting);
  if (!readOk(result)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "executeSwitchAudioTrack failed to open the audio track, hr:%d\n", result);
    fresh->close();
    delete fresh;
    sep.m_bSwitchAudioTrackPending = false;
    sep.resetTiming();
    return result;
  }
  // Saves the queue queries when the line would not be logged.
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    IRkPacketWrite* queue = m_packetQueue.load();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "executeSwitchAudioTrack success, timeElapsedUs:%lld, buffered audio Duration:%lld us.\n",
                rkLogInt64(rkTickCountUs() - sep.m_switchStartTimeUs),
                rkLogInt64(queue ? queue->getAudioBufferedDurationUs() : 0));
  }
  if (result == RK_ERROR_GENERAL_EOF) RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "executeSwitchAudioTrack reach EOF.\n");
  // Safe to let go only now that the replacement is open; from here on the context owns the new
  // demuxer.
  if (sep.m_demuxer) {
    sep.m_demuxer->close();
    delete sep.m_demuxer;
  }
  sep.m_demuxer = fresh;
  sep.m_currentAudioUniqueId = uniqueId;
  // Sync state gathered with the old track says nothing about the new one, which has to find its
  // step with the container again.
  sep.resetTiming();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "executeSwitchAudioTrack end, uniqueId=%d\n", uniqueId);
  return RK_OK;
}

// Returns true if m_currentPacket is to be output and false if it is to be dropped. With
// fromSeparateTrack it already holds a packet of the separate track; otherwise it holds the
// container's, which is exchanged here.
bool RkDemuxerThread::handleSeparateAudioTrack(bool fromSeparateTrack) {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  if (sep.m_bSwitchAudioTrackPending) switchAudioTrackIfNeeded();
  // Tested after the pending switch, which may just have put a separate track in use.
  if (!separateAudioTrackInUse()) return true;
  // The seek waits for a container packet with data, because that packet's pts is the position the
  // separate track must go to.
  if (sep.m_needSeek && m_currentPacket.packet && sep.m_demuxer) {
    const int64_t pts = m_currentPacket.packet->pts;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "seperate audio track seek, pos:%lld",
                rkLogInt64(pts));
    sep.m_demuxer->seek(pts, SEEK_MODE_DEFAULT);
    sep.m_needSeek = false;
    sep.resetTiming();
  }
  // Going on would read a second separate packet and overwrite this one.
  if (fromSeparateTrack) return true;
  // Kept as the reference for getNextSepAudioPacketWhenPtsLag, which runs without reading the
  // container.
  sep.m_packet.copyFrom(&m_currentPacket);
  bool got = false;
  // The result of the separate read replaces the container's in m_lastResult, so end of file is
  // then judged by the track whose packet is output.
  m_lastResult = getNextSepAudioPacketNormal(&got);
  // Nothing from the separate track: the container's packet is dropped.
  return got;
}

// Reads one packet and grades it against the container's reference in m_ptsState. *got is true for
// an audio packet with data; a readable result with *got false means a wrapper without one, such
// as a bare event, and both callers pass that on.
int RkDemuxerThread::getNextAudioPackedFromSepAudioTrack(const RkPacketWrapper& reference, RkPacketWrapper& out,
                                                         bool* got) {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  *got = false;
  if (!sep.m_demuxer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int result = sep.m_demuxer->getNextPacket(out);
  if (!readOk(result)) return result;
  if (out.mediaType != RK_MEDIA_TYPE_AUDIO) return result;
  int64_t frameUs = 0;
  if (m_trackDemuxer) m_trackDemuxer->getFrameDurationUs(frameUs, RK_MEDIA_TYPE_AUDIO);
  if (out.packet) {
    if (reference.packet) {
      // Positive when the separate track is behind. With frames of 20000 us and a reference of
      // 100000, a packet at 85000 gives 15000 and lags, 95000 gives 5000 and is in step, 112000
      // gives -12000 and is ahead. If frameUs stays 0, no difference counts as in step.
      const int64_t diff = reference.packet->pts - out.packet->pts;
      if (!sep.m_synced) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "seperate audio ptsUs %lld, default:%lld, diff=%lld",
                    rkLogInt64(out.packet->pts),
                    rkLogInt64(reference.packet->pts), rkLogInt64(diff));
      }
      const int64_t half = frameUs / 2;
      // After the container has looped, its pts starts over and the difference means nothing.
      // Reporting a lag keeps the read loop draining the separate track until that one reaches its
      // own loop start.
      if (diff >= half || sep.m_loopbackStarted) {
        sep.m_ptsState = kPtsLag;
      } else if (diff <= -half) {
        sep.m_ptsState = kPtsAhead;
      } else {
        sep.m_ptsState = kPtsInStep;
      }
    }
    // getNextSepAudioPacketNormal compares this with the next container packet to see whether that
    // time is already covered.
    sep.m_lastSepAudioPtsUs = out.packet->pts;
    *got = true;
  }
  return result;
}

// Puts the separate packet in the place of the container's. The first one taken after
// m_rightAfterSwitchDef was set also gets the switch point with the data source id; the flag is
// then cleared so the mark goes out once.
void RkDemuxerThread::takeSeparatePacket(RkPacketWrapper& separate, const char* switchLogLine) {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  m_currentPacket.copyFrom(&separate);
  if (sep.m_rightAfterSwitchDef) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "%s", switchLogLine);
    // Or-ed in, so that marks the packet already carries, such as a track switch or loop start,
    // are kept.
    m_currentPacket.startingEvent.typeFlags |= RkAVDataStartingEvent::DEF_SWITCH_POINT;
    m_currentPacket.startingEvent.defSwitchPoint = m_dataSourceId;
    sep.m_rightAfterSwitchDef = false;
  }
}

// Catch-up read: the reference is the last container packet and stands still while the separate
// track advances, so the difference shrinks with each call until the state is no longer lag and
// doMyWork returns to the container.
int RkDemuxerThread::getNextSepAudioPacketWhenPtsLag(bool* got) {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  RkPacketWrapper local;
  bool packetGot = false;
  const int result = getNextAudioPackedFromSepAudioTrack(sep.m_packet, local, &packetGot);
  *got = false;
  if (readOk(result)) {
    if (!packetGot) {
      if (hasLoopStart(local) || hasLoopStart(sep.m_packet)) sep.resetLoopStart();
      *got = true;
    } else if (sep.m_ptsState == kPtsInStep || sep.m_ptsState == kPtsAhead) {
      // Being ahead counts as synced too: the track has passed the reference, and
      // getNextSepAudioPacketNormal then holds it back until the container has caught up.
      sep.m_synced = true;
      *got = true;
    } else {
      // Lagging packets are dropped until the track has been in step once.
      *got = sep.m_synced;
    }
  }
  // For a dropped packet m_currentPacket stays cleared, and doMyWork ends its step without output.
  if (*got) takeSeparatePacket(local, "getNextSepAudioPacketWhenPtsLag rightAfterSwitchDef\n");
  return result;
}

// Pairs a container packet with one from the separate track. Once synced, it first checks whether
// the separate audio already output covers this packet's time, and if so reads nothing.
int RkDemuxerThread::getNextSepAudioPacketNormal(bool* got) {
  SeparateAudioTrackCtx& sep = m_separateAudioTrackCtx;
  *got = false;
  if (sep.m_synced && sep.m_demuxer) {
    int64_t separateFrameUs = 0;
    sep.m_demuxer->getFrameDurationUs(separateFrameUs, RK_MEDIA_TYPE_AUDIO);
    int64_t mainFrameUs = 0;
    if (m_trackDemuxer) m_trackDemuxer->getFrameDurationUs(mainFrameUs, RK_MEDIA_TYPE_AUDIO);
    if (hasLoopStart(m_currentPacket)) sep.m_loopbackStarted = true;
    // Compares where the two frames end. With 20000 us frames and a last separate pts of 110000, a
    // container packet at 100000 ends at 120000, before 130000, and is dropped; one at 110000 ends
    // level and leads to a read. The test is off after a loop start, when the container's small
    // pts would look covered.
    if (m_currentPacket.packet && !sep.m_loopbackStarted &&
        m_currentPacket.packet->pts + mainFrameUs < sep.m_lastSepAudioPtsUs + separateFrameUs) {
      // The separate track is ahead: this container packet has no partner.
      sep.m_ptsState = kPtsInStep;
      // *got is still false, so the caller drops the container packet, while RK_OK lets reading go
      // on.
      return RK_OK;
    }
  }
  RkPacketWrapper local;
  bool packetGot = false;
  const int result = getNextAudioPackedFromSepAudioTrack(m_currentPacket, local, &packetGot);
  if (readOk(result)) {
    if (!packetGot) {
      // Both sides have now passed the loop start, so their pts can be compared again.
      if (hasLoopStart(local) && sep.m_loopbackStarted) sep.resetLoopStart();
      *got = true;
    } else if (sep.m_ptsState == kPtsInStep || sep.m_ptsState == kPtsAhead) {
      sep.m_synced = true;
      *got = true;
    } else {
      *got = sep.m_synced;
    }
  }
  if (*got) takeSeparatePacket(local, "getNextSepAudioPacketNormal rightAfterSwitchDef\n");
  return result;
}
