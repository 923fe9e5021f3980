// Packet flow of the track demuxer: one packet per call, mapped from clip time
// to track time, bounded to the clip's play range, with fillers for a medium
// the clip lacks, clip changes, loops and the end-of-stream wrapper.
#include <cstdlib>
#include <new>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/RkTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {


// A clip DTS step beyond this is a timestamp jump, absorbed by moving the
// reference point; a first packet this far from the reference disables the
// accurate start.
constexpr int64_t kBigJumpUs = 10000000;
constexpr int64_t kFirstPacketDeviationUs = 30000000;
// Longest step or duration accepted as a frame length. 499999 still counts; 500000 is taken for a
// gap and leaves the known frame duration alone.
constexpr int64_t kMaxFrameDurationUs = 499999;
// The counters are tested before they are raised, so the first packet is logged, then the 201st
// and so on.
constexpr int kCounterLogEvery = 200;

// The memory from malloc is unset, so rkPacketInit must run before the ownership field is read.
// Returns null when the allocation fails, and users of the packet have to check for that.
RkPacket* newOwnedPacket() {
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  if (!packet) return nullptr;
  rkPacketInit(packet);
  if (packet->ownership) packet->ownership->ownsData = 1;
  return packet;
}

}  // namespace

// Each pass delivers a queued wrapper or asks the current clip for a packet. Clip changes and
// loops only queue event wrappers and report RK_ERROR_GENERAL_TRY_AGAIN, so the following pass
// finds those wrappers at the head of the queue.
int RkTrackDemuxer::getNextPacket(RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  while (true) {
    out.clear();
    int result;
    if (!m_pendingPacketWrappers.empty()) {
      RkPacketWrapper* pending = m_pendingPacketWrappers.front();
      m_pendingPacketWrappers.pop_front();
      if (pending) {
        out.copyFrom(pending);
        delete pending;
        return RK_OK;
      }
      // A null entry has already been popped, so the loop simply moves on to the next one.
      continue;
    }
    // An index outside the list means there is no clip to read. With loopback the last clip is
    // named as the one that ended; an empty list goes to EOF, because it offers nothing to loop
    // over.
    if (!validClipIndex()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "m_curClipIndex(%d) is invalid, loopback:%s\n", m_curClipIndex,
                  m_bLoopback ? "true" : "false");
      if (m_bLoopback && !m_clipCtxList.empty()) {
        result = loopBack(static_cast<int>(m_clipCtxList.size()) - 1);
        // A successful loop has put nothing into out; its wrappers wait in the queue and are
        // fetched by going round again.
        if (result == RK_OK) result = RK_ERROR_GENERAL_TRY_AGAIN;
      } else {
        result = RK_ERROR_GENERAL_EOF;
      }
    } else if (m_clipCtxList[m_curClipIndex].pDemuxer) {
      result = prepareClipNextPacket(m_clipCtxList[m_curClipIndex], out);
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "pDemuxer is NULL, return EOF\n");
      result = RK_ERROR_GENERAL_EOF;
    }
    // Runs before the result is examined, so it also receives wrappers without a packet and has to
    // accept them.
    handlePacketSideData(out);
    if (result == RK_ERROR_GENERAL_TRY_AGAIN) continue;
    // EOF is still returned, but with a wrapper that tells the consumer which media and which clip
    // ended.
    if (result == RK_ERROR_GENERAL_EOF) prepareEosPacket(out);
    return result;
  }
}

// Turns the empty result of a finished track into the end-of-stream wrapper. It has no packet,
// just a media type and an ending event that closes both the stream and the slice.
void RkTrackDemuxer::prepareEosPacket(RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Demuxer reach real eof\n");
  // Running off the list leaves the index one past the end. Pulling it back makes sliceEos name
  // the last clip and lets a later call start from that clip again.
  if (m_curClipIndex >= static_cast<int>(m_clipCtxList.size())) {
    m_curClipIndex = static_cast<int>(m_clipCtxList.size()) - 1;
  }
  rkPacketFree(&out.packet);
  // If neither end was announced, RK_MEDIA_TYPE_UNKNOWN stands for both media; if one was, only
  // the other is named. When both were, the media type stays as it is and the event is still set.
  if (!m_bAudioEosSent) {
    out.mediaType = m_bVideoEosSent ? RK_MEDIA_TYPE_AUDIO : RK_MEDIA_TYPE_UNKNOWN;
  } else if (!m_bVideoEosSent) {
    out.mediaType = RK_MEDIA_TYPE_VIDEO;
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "prepareEosPacket audio and video EOS has been sent already\n");
  }
  out.endingEvent.typeFlags |= RkAVDataEndingEvent::EOS | RkAVDataEndingEvent::SLICE_EOS;
  out.endingEvent.sliceEos = m_curClipIndex;
  m_bAudioEosSent = true;
  m_bVideoEosSent = true;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "prepareEosPacket, mediaType:%s\n", getRkMediaTypeName(out.mediaType));
}

// Produces the next packet of one clip, or moves the track on when the clip is used up. A filler
// that is due goes out before another read, so the replaced medium stays close behind the real
// one. RK_ERROR_GENERAL_TRY_AGAIN to the caller means that a new clip or loop has been set up.
int RkTrackDemuxer::prepareClipNextPacket(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  bool bothEnded = false;
  int result = RK_OK;
  while (true) {
    out.clear();
    // A fresh packet for each pass, since a filler writes its times straight into it. It can be
    // null, which the filler branches check.
    out.packet = newOwnedPacket();
    result = RK_ERROR_GENERAL_TRY_AGAIN;
    bool filled = false;
    // Audio is tried first, and the video branch is skipped while audio fillers are still wanted.
    // When no filler can be made and the range has reached the upper bound, the replaced medium
    // has ended; otherwise a real packet must be read to extend the range.
    if ((!ctx.bAudioExist || m_bInternalAudioDeselected) && !m_bCurClipAudioReachedEos) {
      if (out.packet && makeFillerPacket(out.packet) == RK_OK) {
        out.packet->mediaType = RK_MEDIA_TYPE_AUDIO;
        filled = true;
      } else if (m_fillerMaxPtsUs != RK_NOPTS && m_fillerMaxPtsUs >= m_upperBoundTrackPtsUs) {
        m_bCurClipAudioReachedEos = true;
      }
    } else if (!ctx.bVideoExist && !m_bCurClipVideoReachedEos) {
      if (out.packet && makeFillerPacket(out.packet) == RK_OK) {
        out.packet->mediaType = RK_MEDIA_TYPE_VIDEO;
        filled = true;
      } else if (m_fillerMaxPtsUs != RK_NOPTS && m_fillerMaxPtsUs >= m_upperBoundTrackPtsUs) {
        m_bCurClipVideoReachedEos = true;
      }
    }
    if (filled) {
      out.mediaType = out.packet->mediaType;
      result = RK_OK;
    } else {
      const uint64_t startedUs = rkGetTickCountUs();
      result = getClipNextNormalPacket(ctx, out);
      // No more packets for either medium, so both are ended here; otherwise one without packets
      // near the end would keep the clip open.
      if (result == RK_ERROR_GENERAL_EOF) {
        m_bCurClipAudioReachedEos = true;
        m_bCurClipVideoReachedEos = true;
      } else if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "getClipNextNormalPacket RK_ERROR_GENERAL_TRY_AGAIN, need retry, hr:%d\n",
                    result);
      } else if (result != RK_OK) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "getClipNextNormalPacket failed, hr:%d\n", result);
      } else {
        out.readCostUs = static_cast<int64_t>(rkGetTickCountUs() - startedUs);
        RkPacket* packet = out.packet;
        // Only packets with data are mapped and bounded. The prepare methods answer
        // RK_ERROR_GENERAL_TRY_AGAIN for a packet that must not go out, and the loop then reads
        // the next one.
        if (packet && packet->data && packet->mediaType == RK_MEDIA_TYPE_AUDIO) {
          result = prepareClipNextAudioPacket(ctx, out);
        } else if (packet && packet->data && packet->mediaType == RK_MEDIA_TYPE_VIDEO) {
          result = prepareClipNextVideoPacket(ctx, out);
        }
      }
    }
    // Tested before the result, because the pass that ends the second medium usually reports
    // RK_ERROR_GENERAL_TRY_AGAIN and must leave the loop instead of reading on. Whatever that pass
    // read is discarded.
    if (m_bCurClipAudioReachedEos && m_bCurClipVideoReachedEos) bothEnded = true;
    if (!bothEnded) {
      if (result == RK_ERROR_GENERAL_TRY_AGAIN) continue;
      return result;
    }
    out.clear();
    break;
  }

  // Saved now because switchToNextClip changes the index, while the ending event has to name the
  // clip that was left.
  const int previous = m_curClipIndex;
  result = switchToNextClip();
  if (result == RK_OK) {
    RkAVDataEndingEvent ending;
    ending.typeFlags = RkAVDataEndingEvent::SLICE_EOS;
    ending.sliceEos = previous;
    queuePacketWrappersForEndingEvents(ending);
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  // The list is used up or the forced end is reached. Without loopback this EOF goes up to
  // getNextPacket, which turns it into the end-of-stream wrapper.
  if (result == RK_ERROR_GENERAL_EOF && m_bLoopback) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Reached EOF, loop back again\n");
    result = loopBack(previous);
    return result == RK_OK ? RK_ERROR_GENERAL_TRY_AGAIN : result;
  }
  return result;
}

// Takes the next packet from the pre-read list or the demuxer and lets the change flags act on it.
// The flags are handled while the packet is still in clip time; mapping and bounds follow in the
// caller.
int RkTrackDemuxer::getClipNextNormalPacket(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  int result = RK_OK;
  RkPacketWrapper* preRead = nullptr;
  if (!ctx.preReadPackets.empty()) {
    preRead = ctx.preReadPackets.front();
    ctx.preReadPackets.pop_front();
  }
  // A null entry in the list counts as no pre-read packet and falls back to the demuxer.
  if (preRead) {
    out.copyFrom(preRead);
    delete preRead;
  } else {
    result = getClipNextPacketFromDemuxer(ctx, out);
    if (result != RK_OK) return result;
  }
  if (!out.packet) return result;
  // Refreshes the codec parameters and attaches them to this same wrapper, so they arrive together
  // with the first packet that needs them. The three flags are tested one by one, as a packet may
  // carry more than one.
  if (out.packet->flags & RK_PKT_FLAG_HLS_DISCONTINUITY) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "reach RK_PKT_FLAG_HLS_DISCONTINUITY\n");
    result = handleDiscontinuity(ctx, out);
  }
  if (out.packet && (out.packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "reach RK_PKT_FLAG_HLS_STREAM_CHANGE\n");
    result = handleStreamChange(ctx, out);
  }
  if (out.packet && (out.packet->flags & RK_PKT_FLAG_HLS_PROGRAM_CHANGE)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "reach RK_PKT_FLAG_HLS_PROGRAM_CHANGE\n");
    result = handleProgramChange(ctx, out);
  }
  return result;
}

// Reads until there is an audio, video or subtitle packet, and fills in missing times of audio and
// video so that the later mapping has values to work with. Errors and EOF come back with an empty
// wrapper.
int RkTrackDemuxer::getClipNextPacketFromDemuxer(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  if (!ctx.pDemuxer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "clipCtx.pDemuxer is NULL. Return EOF\n");
    return RK_ERROR_GENERAL_EOF;
  }
  if (!ctx.bAudioExist && !ctx.bVideoExist) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "No audio nor video. Return EOF\n");
    return RK_ERROR_GENERAL_EOF;
  }
  ctx.llCurClipPosUs = RK_NOPTS;
  while (true) {
    out.clear();
    const int result = ctx.pDemuxer->readOnePacket(&out.packet);
    // Retried at once, so this call blocks until the demuxer delivers, fails or ends.
    if (result == RK_ERROR_GENERAL_TRY_AGAIN) continue;
    if (result != RK_OK) {
      out.clear();
      return result;
    }
    RkPacket* packet = out.packet;
    if (!packet) continue;
    // Reported before the media type is checked, so the position also advances over packets that
    // are then skipped. A negative position is not passed on.
    if (m_demuxEventCb && packet->position >= 0) m_demuxEventCb->onPacketPosition(packet->position);
    out.mediaType = packet->mediaType;
    if (packet->mediaType == RK_MEDIA_TYPE_AUDIO || packet->mediaType == RK_MEDIA_TYPE_VIDEO) {
      const bool audio = packet->mediaType == RK_MEDIA_TYPE_AUDIO;
      int64_t& lastPts = audio ? m_lastAudioPtsUs : m_lastVideoPtsUs;
      int64_t& lastDts = audio ? m_lastAudioDtsUs : m_lastVideoDtsUs;
      // Without a PTS the DTS is the nearest known time. A packet that has only a PTS is left as
      // it is.
      if (packet->pts == RK_NOPTS && packet->dts != RK_NOPTS) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag, "Current %s PTS is invalid. value=%lld, try DTS=%lld, duration:%lld...\n",
                    audio ? "Audio" : "Video", rkLogInt64(packet->pts),
                    rkLogInt64(packet->dts), rkLogInt64(packet->duration));
        packet->pts = packet->dts;
      } else if (packet->pts == RK_NOPTS && packet->dts == RK_NOPTS) {
        // With no time at all, the packet is placed one duration after the last one of its own
        // medium: a last PTS of 80000 and a duration of 40000 give 120000. The DTS is continued in
        // the same way from its own last value.
        const int64_t pts = lastPts + packet->duration;
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag,
                    audio ? "Current Audio DTS is invalid. value=%lld, lastPtsUs:%lld, framDuration:%lld, changeTo:%lld\n"
                          : "Current Video DTS is invalid. value=%lld, lastPtsUs:%lld, framDuration:%lld, changeTo:%lld\n",
                    rkLogInt64(packet->dts), rkLogInt64(lastPts),
                    rkLogInt64(packet->duration), rkLogInt64(pts));
        packet->pts = pts;
        packet->dts = lastDts + packet->duration;
      }
      // Remembered after the repair, so a run of packets without times keeps advancing from one to
      // the next.
      lastPts = packet->pts;
      lastDts = packet->dts;
      return RK_OK;
    }
    // Other media types are not returned; the next pass clears the wrapper and reads on.
    if (packet->mediaType == RK_MEDIA_TYPE_SUBTITLE) return RK_OK;
  }
}

// Maps an audio packet to track time and decides whether it may go out. In a clip without video
// its time also drives the video fillers, even when the packet itself is dropped.
int RkTrackDemuxer::prepareClipNextAudioPacket(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  RkPacket* packet = out.packet;
  int result;
  if (m_bCurClipAudioReachedEos) {
    result = RK_ERROR_GENERAL_TRY_AGAIN;
    // Audio is over, so the packet cannot be sent. With real video there is nothing left to do;
    // without it the packet is still mapped so that the video filler range can reach the upper
    // bound.
    if (ctx.bVideoExist) return result;
    if (!m_bCurClipVideoReachedEos) {
      clipPtsToTrackPtsUs(ctx, m_audioState, packet);
      fillerRangeUpdate(packet);
    }
    return result;
  }
  clipPtsToTrackPtsUs(ctx, m_audioState, packet);
  // The bound is exclusive: with an upper bound of 10000000, a packet at 9999999 is sent and one
  // at exactly 10000000 ends audio.
  if (packet->pts != RK_NOPTS && packet->pts >= m_upperBoundTrackPtsUs) {
    m_bCurClipAudioReachedEos = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Audio trackPts reached uppder bound(ptsUs:%lld upperBoundPtsUs:%lld)\n",
                rkLogInt64(packet->pts), rkLogInt64(m_upperBoundTrackPtsUs));
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  } else if (m_lowerBoundTrackPtsUs != RK_NOPTS && packet->pts < m_lowerBoundTrackPtsUs) {
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  } else {
    packet->mediaType = RK_MEDIA_TYPE_AUDIO;
    // Only packets that are sent update the state, because the next clip's start is derived from
    // it; a dropped one would leave a gap.
    trackMediaUpdate(m_audioState, packet);
    if (m_audioState.packetCount % kCounterLogEvery == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Audio packet count:%d, ptsUs:%lld, frameDurationUs:%lld",
                  m_audioState.packetCount, rkLogInt64(packet->pts),
                  rkLogInt64(m_audioState.frameDurationUs));
    }
    ++m_audioState.packetCount;
    result = RK_OK;
  }
  // Must follow the mapping, since filler ranges are in track time.
  if (!ctx.bVideoExist && !m_bCurClipVideoReachedEos) fillerRangeUpdate(packet);
  return result;
}

// Like the audio path, but the end is judged by DTS and nothing is dropped at the lower bound:
// later frames may need the earlier ones for decoding, and the consumer gets the bounds with the
// codec parameters.
int RkTrackDemuxer::prepareClipNextVideoPacket(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  RkPacket* packet = out.packet;
  // Taken before this packet can end video, and true while the audio of this clip is being
  // replaced by fillers.
  const bool audioFilled = (!ctx.bAudioExist || m_bInternalAudioDeselected) && !m_bCurClipAudioReachedEos;
  if (m_bCurClipVideoReachedEos) {
    if (audioFilled) {
      clipPtsToTrackPtsUs(ctx, m_videoState, packet);
      fillerRangeUpdate(packet);
    }
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  clipPtsToTrackPtsUs(ctx, m_videoState, packet);
  int result;
  // Decoding order can place a frame with a late PTS before frames with earlier ones. With a bound
  // of 10000000, a frame with PTS 10080000 and DTS 9960000 still passes; the first DTS at or above
  // the bound ends video.
  if (packet->dts != RK_NOPTS && packet->dts >= m_upperBoundTrackPtsUs) {
    m_bCurClipVideoReachedEos = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "Video trackPts reached uppder bound(ptsUs:%lld, dtsUs:%lld upperBoundPtsUs:%lld)\n",
                rkLogInt64(packet->pts),
                rkLogInt64(packet->dts), rkLogInt64(m_upperBoundTrackPtsUs));
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  } else {
    packet->mediaType = RK_MEDIA_TYPE_VIDEO;
    trackMediaUpdate(m_videoState, packet);
    if (m_videoState.packetCount % kCounterLogEvery == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Video packet count:%d, ptsUs:%lld, frameDurationUs:%lld\n",
                  m_videoState.packetCount, rkLogInt64(packet->pts),
                  rkLogInt64(m_videoState.frameDurationUs));
    }
    ++m_videoState.packetCount;
    result = RK_OK;
  }
  // Runs for the packet that hit the bound as well. fillerRangeUpdate clamps it, so the audio
  // fillers can extend right up to the bound.
  if (audioFilled) fillerRangeUpdate(packet);
  return result;
}

// Rewrites the packet's times in place from clip time to track time. It must run once per packet,
// in reading order, because it also moves the jump memory and, on a jump, the reference point both
// media share.
void RkTrackDemuxer::clipPtsToTrackPtsUs(ClipCtx& ctx, MediaPtsState& state, RkPacket* packet) {
  const char* tag = m_logTag.c_str();
  // Without a complete reference point there is no mapping, and the packet keeps its clip times.
  if (m_llRefPointTrackPtsUs == RK_NOPTS || m_llRefPointClipPtsUs == RK_NOPTS) return;
  const char* typeName = getRkMediaTypeName(packet->mediaType);
  const int64_t clipPts = packet->pts;
  int64_t clipDts = packet->dts;
  int64_t jump = 0;
  if (clipDts != RK_NOPTS) {
    if (state.lastClipDtsUs != RK_NOPTS) {
      const int64_t delta = clipDts - state.lastClipDtsUs;
      if (delta > kBigJumpUs || delta < -kBigJumpUs) {
        // Leaves the packet one frame after the last one. With a last DTS of 5000000, a frame
        // duration of 40000 and a new DTS of 65000000, delta is 60000000, jump is 59960000 and the
        // packet is mapped as if its DTS were 5040000.
        jump = delta - state.frameDurationUs;
        packet->dts -= jump;
        if (packet->pts != RK_NOPTS) packet->pts -= jump;
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                    "#### PTS big jumping, llDtsBigJumpUs:%lld. mediaType:%s, curClipDtsUs:%lld, lastClipDtsUs:%lld, "
                    "ClipDtsDeltaUs:%lld, frameDurationUs:%lld",
                    rkLogInt64(jump), typeName, rkLogInt64(clipDts),
                    rkLogInt64(state.lastClipDtsUs), rkLogInt64(delta),
                    rkLogInt64(state.frameDurationUs));
      } else if (delta > 2 * state.frameDurationUs || delta < -2 * state.frameDurationUs) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                    "PTS a little big jumping. mediaType:%s, curClipDtsUs:%lld, lastClipDtsUs:%lld, "
                    "ClipDtsDeltaUs:%lld, frameDurationUs:%lld",
                    typeName, rkLogInt64(clipDts),
                    rkLogInt64(state.lastClipDtsUs), rkLogInt64(delta),
                    rkLogInt64(state.frameDurationUs));
      }
    } else if (clipPts != RK_NOPTS &&
               (clipPts - m_llRefPointClipPtsUs > kFirstPacketDeviationUs ||
                clipPts - m_llRefPointClipPtsUs < -kFirstPacketDeviationUs)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "mediaType:%s, (actualStartClipPtsUs - m_llRefPointClipPtsUs):%lld is out of:%lld. Disable accurate "
                  "seeking. Set m_llRefPointClipPtsUs to actualStartClipPtsUs:%lld\n",
                  typeName, rkLogInt64(clipPts - m_llRefPointClipPtsUs),
                  rkLogInt64(kFirstPacketDeviationUs), rkLogInt64(clipPts));
      // Only for a medium with no last DTS. The stream's clock starts far from the expected
      // position, so this packet is put on the track reference itself instead of 30 s or more away
      // from it.
      m_llRefPointClipPtsUs = clipPts;
    }
  }
  const int64_t playTime = ctx.clipInfo.playTimeUs;
  const int64_t physical = ctx.physicalDurationUs;
  // Both lengths must be above 0, which also keeps the division in the rescaling valid. Equal
  // lengths need no scaling.
  const bool scaled = playTime != physical && playTime > 0 && physical > 0;
  auto map = [&](int64_t value) {
    if (value == RK_NOPTS) return value;
    int64_t relative = value - m_llRefPointClipPtsUs;
    // Scales the distance from the reference, not the absolute time. For 10 s of clip played in 5
    // s, a packet 4000000 after the clip reference lands 2000000 after the track reference.
    if (scaled) relative = rkRescaleRnd(relative, playTime, physical, RK_ROUND_DOWN);
    return relative + m_llRefPointTrackPtsUs;
  };
  packet->pts = map(packet->pts);
  packet->dts = map(packet->dts);
  if (scaled && packet->duration > 0) packet->duration = rkRescaleRnd(packet->duration, playTime, physical, RK_ROUND_DOWN);
  // The raw DTS is kept, not the mapped one, as the next delta is taken in clip time. If it is
  // RK_NOPTS, the next packet is tested like a first packet.
  if (jump == 0) {
    state.lastClipDtsUs = clipDts;
  } else {
    // Ties the raw time after the jump to the track time just computed. In an unscaled clip, if
    // 65000000 was mapped to 5040000, a following 65040000 gives 5080000 with no further
    // correction.
    m_llRefPointTrackPtsUs = packet->pts;
    m_llRefPointClipPtsUs = clipPts;
    // Both media are set, because they share the reference point; otherwise the other medium's
    // first packet on the new clock would count as a second jump and move the reference again.
    m_audioState.lastClipDtsUs = clipDts;
    m_videoState.lastClipDtsUs = clipDts;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "PTS big jumping. mediaType:%s, curClipDtsUs:%lld, lastClipDtsUs:%lld, dtsDiffUs:%lld, "
                "m_llRefPointTrackPtsUs:%lld, m_llRefPointClipPtsUs:%lld\n",
                typeName, rkLogInt64(clipDts), rkLogInt64(state.lastClipDtsUs),
                rkLogInt64(jump), rkLogInt64(m_llRefPointTrackPtsUs),
                rkLogInt64(m_llRefPointClipPtsUs));
  }
}

// Records what was sent for one medium: its frame duration, highest PTS and last DTS, all in track
// time.
void RkTrackDemuxer::trackMediaUpdate(MediaPtsState& state, const RkPacket* packet) {
  const int64_t step = (state.lastTrackDtsUs != RK_NOPTS && packet->dts != RK_NOPTS) ? packet->dts - state.lastTrackDtsUs : 0;
  // The measured DTS step is preferred to the packet's own duration. After a gap of 2000000 with a
  // packet duration of 40000, the frame duration becomes 40000; if neither is in range, the old
  // value stays.
  if (step >= 1 && step <= kMaxFrameDurationUs) {
    state.frameDurationUs = step;
  } else if (packet->duration >= 1 && packet->duration <= kMaxFrameDurationUs) {
    state.frameDurationUs = packet->duration;
  }
  // The highest PTS is kept, not the last one, since video frames can arrive out of display order.
  if (state.maxTrackPtsUs == RK_NOPTS || (packet->pts != RK_NOPTS && packet->pts > state.maxTrackPtsUs)) {
    state.maxTrackPtsUs = packet->pts;
  }
  state.lastTrackDtsUs = packet->dts;
}

// Widens the span that fillers may cover by the time of a real packet, in track time. The first
// packet sets both ends to the same value, so a filler becomes possible only after a later one.
void RkTrackDemuxer::fillerRangeUpdate(const RkPacket* packet) {
  // DTS rises steadily in reading order, while PTS may go back and forth, so PTS is only the
  // fallback.
  int64_t t = packet->dts != RK_NOPTS ? packet->dts : packet->pts;
  if (t == RK_NOPTS) return;
  // A packet past the end still counts, but only up to the bound. That lets the range reach the
  // bound exactly, the condition by which prepareClipNextPacket sees the replaced medium as ended.
  if (t > m_upperBoundTrackPtsUs) t = m_upperBoundTrackPtsUs;
  if (m_lowerBoundTrackPtsUs != RK_NOPTS && t < m_lowerBoundTrackPtsUs) return;
  if (m_fillerFirstPtsUs == RK_NOPTS) m_fillerFirstPtsUs = t;
  if (m_fillerMaxPtsUs == RK_NOPTS || t > m_fillerMaxPtsUs) m_fillerMaxPtsUs = t;
}

// Covers the open span with a single packet and moves the start of the span behind it. Reports
// RK_ERROR_GENERAL_TRY_AGAIN while the span is unset or shorter than 1 ms, and the caller then
// reads a real packet.
int RkTrackDemuxer::makeFillerPacket(RkPacket* packet) {
  if (m_fillerFirstPtsUs == RK_NOPTS || m_fillerMaxPtsUs == RK_NOPTS) return RK_ERROR_GENERAL_TRY_AGAIN;
  // Cut down to whole milliseconds. The rest is not lost: a span from 0 to 41708 gives 41000, and
  // if the end then moves to 83416, the next filler runs from 41000 for 42000.
  const int64_t duration = (m_fillerMaxPtsUs - m_fillerFirstPtsUs) / 1000 * 1000;
  if (duration <= 0) return RK_ERROR_GENERAL_TRY_AGAIN;
  packet->pts = m_fillerFirstPtsUs;
  packet->dts = m_fillerFirstPtsUs;
  packet->duration = duration;
  m_fillerFirstPtsUs += duration;
  return RK_OK;
}

// Finds where on the track the next clip begins: at the planned time if there is one, else right
// after the last frame sent. RK_NOPTS means that nothing has been sent from which a start could be
// derived.
int64_t RkTrackDemuxer::getNewClipStartTrackPtsUs() {
  int64_t start;
  // A planned start of 0 counts as none.
  if (m_llNextClipStartTrackPtsUs > 0 && m_llNextClipStartTrackPtsUs != RK_MAXPTS) {
    start = m_llNextClipStartTrackPtsUs;
  } else if (m_audioState.maxTrackPtsUs == RK_NOPTS && m_videoState.maxTrackPtsUs == RK_NOPTS) {
    start = RK_NOPTS;
  } else if (m_videoState.maxTrackPtsUs != RK_NOPTS &&
             (m_audioState.maxTrackPtsUs == RK_NOPTS || m_videoState.maxTrackPtsUs >= m_audioState.maxTrackPtsUs)) {
    // The medium with the higher PTS decides, and video wins a tie. Audio at 9980000 with frames
    // of 21333 against video at 9960000 with frames of 40000 gives 10001333, from audio.
    start = m_videoState.maxTrackPtsUs + m_videoState.frameDurationUs;
  } else {
    start = m_audioState.maxTrackPtsUs + m_audioState.frameDurationUs;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "getNewClipStartTrackPtsUs, startTrackPtsUs:%lld, m_llNextClipStartTrackPtsUs:%lld, "
              "audioMaxTrackPtsUs:%lld, audioFrameDurationUs:%lld, videoMaxTrackPtsus:%lld, videoFrameDurationUs:%lld\n",
              rkLogInt64(start), rkLogInt64(m_llNextClipStartTrackPtsUs),
              rkLogInt64(m_audioState.maxTrackPtsUs),
              rkLogInt64(m_audioState.frameDurationUs),
              rkLogInt64(m_videoState.maxTrackPtsUs),
              rkLogInt64(m_videoState.frameDurationUs));
  return start;
}

// Moves to the next clip, or replays the last one while its loop time lasts, and queues the codec
// parameters with a slice start. EOF means that the track has no more to play; another error means
// the clip could not be opened.
int RkTrackDemuxer::switchToNextClip() {
  const char* tag = m_logTag.c_str();
  const int previous = m_curClipIndex;
  ++m_curClipIndex;
  // Done before the clip is opened, while the audio and video states still describe the clip being
  // left. An unset reference stays unset.
  if (m_llRefPointTrackPtsUs != RK_NOPTS) m_llRefPointTrackPtsUs = getNewClipStartTrackPtsUs();
  const int count = static_cast<int>(m_clipCtxList.size());
  int64_t physicalEnd = 0;
  if (m_curClipIndex < count) {
    physicalEnd = m_clipCtxList[m_curClipIndex].clipInfo.endTimeUs;
  } else if (count > 0 && m_llRefPointTrackPtsUs != RK_NOPTS) {
    const ClipCtx& last = m_clipCtxList[count - 1];
    // The reference now marks the end of the pass just finished, so this is the track time spent
    // on the last clip over its passes so far.
    const int64_t elapsed = m_llRefPointTrackPtsUs - last.startPlayTimeUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Switching clip EOF, check loop, loopPlayTimeUs:%lld, elapsedClipPlayTimeUs:%lld\n",
                rkLogInt64(last.clipInfo.loopPlayTimeUs), rkLogInt64(elapsed));
    if (last.clipInfo.loopPlayTimeUs > elapsed && last.clipInfo.playTimeUs > 0) {
      const int64_t remain = last.clipInfo.loopPlayTimeUs - elapsed;
      // Converts the remaining track time to clip time. For a 20 s clip played in 10 s with a loop
      // time of 25 s, one pass leaves 15 s, or 30 s of clip, which is a full pass; two passes
      // leave 5 s, or 10 s of clip.
      const int64_t physicalRemain = rkRescaleRnd(remain, last.physicalDurationUs, last.clipInfo.playTimeUs, RK_ROUND_DOWN);
      physicalEnd = last.clipInfo.startTimeUs + physicalRemain;
      // A clip without an end time (0) plays whole passes to its own end, but
      // the pass that the loop time cuts short still stops where it runs out.
      const int64_t clipEnd =
          last.clipInfo.endTimeUs > 0 ? last.clipInfo.endTimeUs : last.clipInfo.startTimeUs + last.physicalDurationUs;
      if (physicalEnd >= clipEnd) physicalEnd = last.clipInfo.endTimeUs;
      // Back inside the list, so the opening code below treats the replay like any other clip.
      m_curClipIndex = count - 1;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "loop: startTimeUs:%lld, endTimeUs:%lld, remainTimeUs:%lld, phyRemainTimeUs:%lld, phyEndClipPosUs:%lld\n",
                  rkLogInt64(last.clipInfo.startTimeUs),
                  rkLogInt64(last.clipInfo.endTimeUs), rkLogInt64(remain),
                  rkLogInt64(physicalRemain),
                  rkLogInt64(physicalEnd));
    }
  }
  if (m_curClipIndex < count) {
    const int64_t newStart = getNewClipStartTrackPtsUs();
    // A start exactly at the forced end is already too late. Without a limit or a known start the
    // clip is opened.
    if (m_forceEndTrackPtsUs == RK_NOPTS || newStart == RK_NOPTS || newStart < m_forceEndTrackPtsUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Switching to clip(%d)\n", m_curClipIndex);
      m_bChooseBestStartPacket = true;
      ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
      const int result =
          openAndInitClipDemuxer(ctx, ctx.clipInfo.startTimeUs, physicalEnd, SEEK_MODE_ACCURATE_POSITION, 0);
      if (result == RK_OK) {
        // Only after the new clip has opened, so a failed attempt has not closed the old one here.
        closeClipDemuxersExcept(m_curClipIndex);
        RkAVDataStartingEvent starting;
        starting.typeFlags = RkAVDataStartingEvent::SLICE_START;
        starting.sliceStart = m_curClipIndex;
        // Coming from a valid index, clip 0 can be reached here only when a track with a single
        // clip replays it, so the start is also marked as a loop.
        if (m_curClipIndex == 0) starting.typeFlags |= RkAVDataStartingEvent::LOOPBACK_START;
        queuePacketWrappersForCodecParamsUpdate(ctx, starting, currentCodecParamsId(), RK_MEDIA_TYPE_UNKNOWN);
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Switch to clip(%d) OK\n", m_curClipIndex);
        return RK_OK;
      }
      // EOF from the opening falls through and ends the track. For other errors the index goes
      // back to the clip that was left before the error is returned.
      if (result != RK_ERROR_GENERAL_EOF) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "Switching to clip:%d failed, hr:%d", m_curClipIndex, result);
        m_curClipIndex = previous;
        return result;
      }
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
                  "newClipStartTrackPtsUs(%lld) goes beyond m_forceEndTrackPtsUs(%lld), force EOS to Skip End\n",
                  rkLogInt64(newStart), rkLogInt64(m_forceEndTrackPtsUs));
      return RK_ERROR_GENERAL_EOF;
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Switching to clip:%d reached EOS\n", m_curClipIndex);
  return RK_ERROR_GENERAL_EOF;
}

// Restarts the track at the loop start by a seek and announces it: an ending event for the clip
// that was left, then codec parameters with the new start.
int RkTrackDemuxer::loopBack(int previousClipIndex) {
  m_bChooseBestStartPacket = true;
  const int result = doSeek(m_loopStartPosUs, SEEK_MODE_DEFAULT);
  RkAVDataEndingEvent ending;
  ending.typeFlags = RkAVDataEndingEvent::SLICE_EOS | RkAVDataEndingEvent::LOOPBACK_END;
  ending.sliceEos = previousClipIndex;
  // Queued before the seek result is checked, so the end of the pass is announced even when the
  // seek fails.
  queuePacketWrappersForEndingEvents(ending);
  if (result != RK_OK) return result;
  RkAVDataStartingEvent starting;
  // PTS_DISCONTINUOUS tells the consumer that times go back to the loop start instead of
  // continuing from the last packet.
  starting.typeFlags = RkAVDataStartingEvent::SLICE_START | RkAVDataStartingEvent::LOOPBACK_START |
                       RkAVDataStartingEvent::PTS_DISCONTINUOUS;
  // Read after the seek, since the loop may resume in another clip. The list access below relies
  // on a successful seek leaving a valid index.
  starting.sliceStart = m_curClipIndex;
  return queuePacketWrappersForCodecParamsUpdate(m_clipCtxList[m_curClipIndex], starting, currentCodecParamsId(),
                                                 RK_MEDIA_TYPE_UNKNOWN);
}

// Lists the media types the track stands for. A track type that matches none gives an empty list,
// and then no event wrappers are queued.
std::vector<int> RkTrackDemuxer::takingPartMediaTypes() const {
  std::vector<int> types;
  const bool av = m_trackType == RK_TRACK_DEMUXER_TRACK_AV;
  if (av || m_trackType == RK_TRACK_DEMUXER_TRACK_AUDIO) types.push_back(RK_MEDIA_TYPE_AUDIO);
  if (av || m_trackType == RK_TRACK_DEMUXER_TRACK_VIDEO) types.push_back(RK_MEDIA_TYPE_VIDEO);
  if (av || m_trackType == RK_TRACK_DEMUXER_TRACK_SUBTITLE) types.push_back(RK_MEDIA_TYPE_SUBTITLE);
  return types;
}

// Queues one packetless wrapper per media type, so every consumer of the track sees the boundary.
// If an allocation fails, the wrappers queued before it stay queued.
int RkTrackDemuxer::queuePacketWrappersForEndingEvents(const RkAVDataEndingEvent& event) {
  const char* tag = m_logTag.c_str();
  for (int type : takingPartMediaTypes()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Queuing ending event packet for media type:%s", getRkMediaTypeName(type));
    auto* wrapper = new (std::nothrow) RkPacketWrapper();
    if (!wrapper) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "failed to create pPacketWrapper\n");
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
    wrapper->mediaType = type;
    wrapper->endingEvent.typeFlags = event.typeFlags;
    wrapper->endingEvent.sliceEos = event.sliceEos;
    m_pendingPacketWrappers.push_back(wrapper);
  }
  return RK_OK;
}

// Queues parameters and a starting event for each medium but subtitles. Callers that already
// attached the parameters to a packet exclude its medium, so it does not receive them twice;
// RK_MEDIA_TYPE_UNKNOWN excludes none.
int RkTrackDemuxer::queuePacketWrappersForCodecParamsUpdate(ClipCtx& ctx, const RkAVDataStartingEvent& event,
                                                            int32_t codecParamsId, int excludedMediaType) {
  const char* tag = m_logTag.c_str();
  for (int type : takingPartMediaTypes()) {
    if (type == excludedMediaType) continue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Queuing codec parameter packet for media type:%s", getRkMediaTypeName(type));
    if (type == RK_MEDIA_TYPE_SUBTITLE) continue;
    auto* wrapper = new (std::nothrow) RkPacketWrapper();
    if (!wrapper) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "failed to create pPacketWrapper\n");
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
    RkCodecParametersWrapper* params = wrapper->getCodecParametersWrapper(true);
    if (!params) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "failed to get pCodecParametersWrapper\n");
      // Not in the queue yet, so nothing else would free it.
      delete wrapper;
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
    wrapper->mediaType = type;
    populateCodecParametersWrapper(ctx, codecParamsId, params);
    wrapper->startingEvent = event;
    m_pendingPacketWrappers.push_back(wrapper);
  }
  return RK_OK;
}

// Describes how the clip is to be played along with its codec parameters. The bounds are track
// times, so they compare directly with the mapped packets.
void RkTrackDemuxer::populateCodecParametersWrapper(ClipCtx& ctx, int32_t codecParamsId,
                                                    RkCodecParametersWrapper* wrapper) {
  const char* tag = m_logTag.c_str();
  ExtraInfos& extra = wrapper->extraInfos;
  extra.lowerBoundPtsUs = m_lowerBoundTrackPtsUs;
  extra.upperBoundPtsUs = m_upperBoundTrackPtsUs;
  // Clip length over play time: 20 s played in 10 s gives 2.0, 10 s played in 20 s gives 0.5. If
  // either length is missing, normal speed is assumed, which matches the unscaled mapping.
  extra.playingRate = (ctx.physicalDurationUs > 0 && ctx.clipInfo.playTimeUs > 0)
                          ? static_cast<float>(static_cast<double>(ctx.physicalDurationUs) /
                                               static_cast<double>(ctx.clipInfo.playTimeUs))
                          : 1.0f;
  extra.volume = ctx.clipInfo.volume * m_trackVolume;
  extra.rotation = ctx.rotation;
  extra.frameRate = ctx.frameRate;
  extra.codecParamsId = codecParamsId;
  if (ctx.audioParams) wrapper->setAudioCodecParams(ctx.audioParams);
  if (ctx.videoParams) wrapper->setVideoCodecParams(ctx.videoParams);
  if (ctx.subtitleParams) wrapper->setSubtitleCodecParams(ctx.subtitleParams);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "populateCodecParametersWrapper, codecParamsId:%x, playingRate:%2.1f, lowerBoundPtsUs:%lld, "
              "upperBoundPtsUs:%lld, volume:%f, rotation:%d\n",
              static_cast<unsigned>(codecParamsId), extra.playingRate,
              rkLogInt64(extra.lowerBoundPtsUs),
              rkLogInt64(extra.upperBoundPtsUs), extra.volume, extra.rotation);
  if (ctx.videoParams) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Video codecID:%s, format:%s, width:%d, height:%d\n",
                getRkCodecIdName(ctx.videoParams->codecId), getRkPixelFormatName(ctx.videoParams->format),
                ctx.videoParams->width, ctx.videoParams->height);
  }
  if (ctx.audioParams) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Audio codecID:%s, format:%s, sample_rate:%d, channelLayout:%lld, channelNum:%d\n",
                getRkCodecIdName(ctx.audioParams->codecId), getRkSampleFormatName(ctx.audioParams->format),
                ctx.audioParams->sampleRate, static_cast<long long>(ctx.audioParams->channelLayout),
                ctx.audioParams->channels);
  }
  if (ctx.subtitleParams) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Subtitle codecID:%s\n", getRkCodecIdName(ctx.subtitleParams->codecId));
  }
}

// Refreshes the clip's stream facts, gives the marked packet the new parameters and queues them
// for the other media, as a discontinuity can change both audio and video. Without a packet only
// the facts are refreshed.
int RkTrackDemuxer::handleDiscontinuity(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  const int result = updateCodecParamsFromDemuxer(ctx);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateCodecParamsFromDemuxer failed\n");
    return result;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "handleDiscontinuity, bAudioExist:%d, bVideoExist:%d, rotation:%d, frameRate:%f, sampleGap:%d, path:%s",
              ctx.bAudioExist, ctx.bVideoExist, ctx.rotation, ctx.frameRate, ctx.sampleGap,
              ctx.clipInfo.path.c_str());
  if (out.packet) {
    // Raised before currentCodecParamsId is asked, as in the stream and program handlers; the
    // packet and the queued wrappers then get their id from the same count.
    ++m_codecParamsCount;
    if (RkCodecParametersWrapper* params = out.getCodecParametersWrapper(true)) {
      populateCodecParametersWrapper(ctx, currentCodecParamsId(), params);
    }
    queuePacketWrappersForCodecParamsUpdate(ctx, RkAVDataStartingEvent{}, currentCodecParamsId(), out.packet->mediaType);
  }
  return RK_OK;
}

// Marks the packet as the point where a track switch takes effect. Only this packet's stream
// changes, so nothing is queued for the other media.
int RkTrackDemuxer::handleStreamChange(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  if (!out.packet) return RK_ERROR_GENERAL_INVALID_ARG;
  const int result = updateCodecParamsFromDemuxer(ctx);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateCodecParamsFromDemuxer failed\n");
    return result;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handleStreamChange, type %s, index %d\n",
              getRkMediaTypeName(out.packet->mediaType), out.packet->streamIndex);
  ++m_codecParamsCount;
  RkCodecParametersWrapper* params = out.getCodecParametersWrapper(true);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "failed to get pCodecParametersWrapper\n");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  populateCodecParametersWrapper(ctx, currentCodecParamsId(), params);
  out.startingEvent.typeFlags |= RkAVDataStartingEvent::TRACK_SWITCH_POINT;
  const auto found = m_trackSwitchIds.find(out.packet->streamIndex);
  // The id stored for this stream index tells the requester which switch has completed; -1 means
  // that none was stored for it.
  out.startingEvent.trackSwitchPoint = found == m_trackSwitchIds.end() ? -1 : found->second;
  out.playingRateId = out.packet->streamIndex;
  return RK_OK;
}

// A program change can replace all streams at once. The marked packet takes the new parameters,
// and the other media get theirs through queued wrappers that carry the program's switch id.
int RkTrackDemuxer::handleProgramChange(ClipCtx& ctx, RkPacketWrapper& out) {
  const char* tag = m_logTag.c_str();
  const int result = updateCodecParamsFromDemuxer(ctx);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateCodecParamsFromDemuxer failed\n");
    return result;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "handleProgramChange, bAudioExist:%d, bVideoExist:%d, rotation:%d, sampleGap:%d, path:%s",
              ctx.bAudioExist, ctx.bVideoExist, ctx.rotation, ctx.sampleGap, ctx.clipInfo.path.c_str());
  if (!out.packet) return RK_OK;
  RkCodecParametersWrapper* params = out.getCodecParametersWrapper(true);
  if (!params) return RK_OK;
  ++m_codecParamsCount;
  populateCodecParametersWrapper(ctx, currentCodecParamsId(), params);
  RkAVDataStartingEvent starting;
  starting.typeFlags = RkAVDataStartingEvent::PRG_CHANGE_POINT | RkAVDataStartingEvent::SLICE_START |
                       RkAVDataStartingEvent::PTS_DISCONTINUOUS;
  // Asks the demuxer which program is now playing; without a demuxer -1 is looked up. A program
  // with no stored id is announced with -1.
  const auto found = m_programSwitchIds.find(ctx.pDemuxer ? ctx.pDemuxer->getCurrentProgramIndex() : -1);
  starting.prgChangePoint = found == m_programSwitchIds.end() ? -1 : found->second;
  starting.sliceStart = m_curClipIndex;
  // The packet's own medium is excluded because it already carries the parameters. The queued
  // wrappers go out on the following getNextPacket calls.
  queuePacketWrappersForCodecParamsUpdate(ctx, starting, currentCodecParamsId(), out.packet->mediaType);
  return RK_OK;
}
