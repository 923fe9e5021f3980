// Seeking of the track demuxer: from a track position to a clip and a
// physical position, then a read-ahead to the packet delivery starts from.
#include <new>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/RkTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {


// A key frame this close before the target counts as reached in mode 2.
constexpr int64_t kKeyFrameToleranceUs = 80000;
// Seek flags given to the clip demuxer: backward, to a key frame.
constexpr int32_t kClipSeekFlags = 1;

// Counts a null wrapper, a wrapper without a packet and a non-positive size as 0, so adding to the
// byte total can never lower it.
int64_t packetBytes(const RkPacketWrapper* wrapper) {
  return (wrapper && wrapper->packet && wrapper->packet->size > 0) ? wrapper->packet->size : 0;
}

}  // namespace

// Moves the track through doSeek, then queues codec parameter wrappers that carry a starting
// event, so the reader learns of the new slice and the jump in timestamps before it relies on
// either. Nothing is queued when doSeek fails, and a failure to queue becomes the result of the
// seek.
int RkTrackDemuxer::seek(int64_t positionUs, int seekMode) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek enter\n");
  // Raised before doSeek runs and not taken back here when the seek fails.
  m_bChooseBestStartPacket = true;
  int result = doSeek(positionUs, seekMode);
  if (result == RK_OK) {
    RkAVDataStartingEvent starting;
    starting.typeFlags = RkAVDataStartingEvent::SLICE_START | RkAVDataStartingEvent::PTS_DISCONTINUOUS;
    starting.sliceStart = m_curClipIndex;
    // doSeek has already checked m_curClipIndex against the list: an index outside it ends as
    // RK_ERROR_GENERAL_EOF and does not reach this branch.
    result = queuePacketWrappersForCodecParamsUpdate(m_clipCtxList[m_curClipIndex], starting, currentCodecParamsId(),
                                                     RK_MEDIA_TYPE_UNKNOWN);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek exit\n");
  return result;
}

// Works in three steps: turn the caller's position into a clip index and a physical range, set the
// reference point for output timestamps, then open the clip demuxer at that range and refresh the
// codec parameters. m_curClipIndex is overwritten before it is validated, so after an EOF result
// it can equal the clip count.
int RkTrackDemuxer::doSeek(int64_t positionUs, int seekMode) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "----doSeek starts, InsertTimeUs:%lld, posUs:%lld, seekMode:%s\n",
              rkLogInt64(m_insertTimeUs), rkLogInt64(positionUs),
              getSeekModeName(seekMode));
  // The position comes from the caller: a difference that saturates keeps a
  // far position far instead of wrapping it to the other side.
  int64_t trackPos = rkSaturatingSub(positionUs > m_insertTimeUs ? positionUs : m_insertTimeUs, m_insertTimeUs);
  // The end-of-stream flags and the pending wrappers belong to the old position. They are reset
  // before the target is known, so a seek that ends in EOF or fails to open drops them as well.
  m_bAudioEosSent = false;
  m_bVideoEosSent = false;
  clearPendingPacketWrappers();
  int64_t physicalStart = 0;
  int64_t physicalEnd = 0;
  // In this mode positionUs carries a clip index in its low 32 bits, not a time, and the trackPos
  // computed above is replaced by the start of the chosen clip.
  if (seekMode == SEEK_MODE_NEXT_CLIP) {
    // Narrowing to int32_t keeps the sign: low bits of 0xFFFFFFFF give -1, which the lookup treats
    // as out of range.
    const int index = static_cast<int>(static_cast<int32_t>(positionUs & 0xFFFFFFFF));
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "----Seek NextSegment index:%d, m_curClipIndex:%d.\n", index, m_curClipIndex);
    calcClipIndexAndPosForSeekNextSegment(index, &trackPos, &m_curClipIndex, &physicalStart, &physicalEnd);
  } else if (trackPos <= 0) {
    // A position at or before m_insertTimeUs starts the first clip at its own start time, with no
    // search. With an empty list the index stays 0, which the range check below rejects because 0
    // is not less than the size.
    m_curClipIndex = 0;
    if (!m_clipCtxList.empty()) {
      physicalStart = m_clipCtxList[0].clipInfo.startTimeUs;
      physicalEnd = m_clipCtxList[0].clipInfo.endTimeUs;
    }
  } else {
    calcClipIndexAndPosForSeek(trackPos, &m_curClipIndex, &physicalStart, &physicalEnd);
  }
  // The lookups report a position past the last clip by setting the index to the clip count, so
  // this test is what turns that into EOF. It also has to come before the list is indexed.
  if (m_curClipIndex < 0 || m_curClipIndex >= static_cast<int>(m_clipCtxList.size())) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek to EOS\n");
    return RK_ERROR_GENERAL_EOF;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek to clip:%d\n", m_curClipIndex);
  ClipCtx& ctx = m_clipCtxList[m_curClipIndex];
  // RK_NOPTS here means there is no reference point on the track, since timestamps are to stay as
  // the clip has them.
  if (m_config.bKeepOriginalPts) {
    m_llRefPointTrackPtsUs = RK_NOPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "Keep original PTS untouched. clipCtx.physicalDurationUs:%lld, m_config.bKeepOriginalPts:%s\n",
                rkLogInt64(ctx.physicalDurationUs), "true");
  } else {
    // For an insert time of 2,000,000 and a requested 5,000,000, trackPos is 3,000,000 and the
    // reference point is 5,000,000 again. A request of 1,000,000 was clamped to the insert time,
    // so it gives 2,000,000.
    m_llRefPointTrackPtsUs = rkSaturatingAdd(m_insertTimeUs, trackPos);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Use relative PTS. m_llRefPointTrackPtsUs:%lld\n",
                rkLogInt64(m_llRefPointTrackPtsUs));
  }
  int result = openAndInitClipDemuxer(ctx, physicalStart, physicalEnd, seekMode, trackPos);
  if (result == RK_OK) {
    // The other clip demuxers are closed only once this one has opened; when opening fails they
    // are left as they were.
    closeClipDemuxersExcept(m_curClipIndex);
    result = updateCodecParamsFromDemuxer(ctx);
    if (result != RK_OK) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "updateCodecParamsFromDemuxer failed\n");
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "----Seek finished, posUs:%lld, hr:%d, m_curClipIndex:%d\n",
              rkLogInt64(rkSaturatingAdd(m_insertTimeUs, trackPos)), result, m_curClipIndex);
  return result;
}

// Finds the clip whose play range holds trackPosUs and scales the offset inside it from play time
// to physical time. Past the last clip it tries the loop time of that clip. *clipIndex equal to
// the clip count means that there is nothing left to play.
void RkTrackDemuxer::calcClipIndexAndPosForSeek(int64_t trackPosUs, int* clipIndex, int64_t* physicalStartUs,
                                                int64_t* physicalEndUs) {
  const char* tag = m_logTag.c_str();
  const int count = static_cast<int>(m_clipCtxList.size());
  *clipIndex = 0;
  *physicalStartUs = 0;
  *physicalEndUs = 0;
  // The outputs are already zero, so an empty list yields index 0 and not an end marker; doSeek's
  // range check covers that case.
  if (count == 0) return;
  int index = 0;
  while (index < count) {
    const ClipCtx& ctx = m_clipCtxList[index];
    // A clip without a positive play time has no range to test and cannot be a divisor when
    // rescaling. The search stops at it and the clip plays from its start, even if trackPosUs lies
    // further on.
    if (ctx.clipInfo.playTimeUs <= 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag,
                  "Try to seek for a clip with playTimeUs(%lld), just start playing from beginning\n",
                  rkLogInt64(ctx.clipInfo.playTimeUs));
      break;
    }
    // The range is half open. With two clips of 1,000,000 each, position 999,999 is in clip 0 and
    // 1,000,000 is in clip 1, so a boundary belongs to the later clip.
    if (ctx.startPlayTimeUs <= trackPosUs && trackPosUs < rkSaturatingAdd(ctx.startPlayTimeUs, ctx.clipInfo.playTimeUs))
      break;
    ++index;
  }
  *clipIndex = index;
  if (index < count) {
    const ClipCtx& ctx = m_clipCtxList[index];
    // Play time and physical time differ when the clip runs at another speed. With playTimeUs
    // 2,000,000 and physicalDurationUs 4,000,000, an offset of 500,000 on the track becomes
    // 1,000,000 after startTimeUs. Rounding down keeps the result from passing the exact point.
    if (ctx.clipInfo.playTimeUs <= 0) {
      *physicalStartUs = ctx.clipInfo.startTimeUs;
    } else {
      *physicalStartUs = rkSaturatingAdd(ctx.clipInfo.startTimeUs,
                                         rkRescaleRnd(trackPosUs - ctx.startPlayTimeUs, ctx.physicalDurationUs,
                                                      ctx.clipInfo.playTimeUs, RK_ROUND_DOWN));
    }
    *physicalEndUs = ctx.clipInfo.endTimeUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek to clip:%d, physicalStartClipPosUs:%lld, physicalEndClipPosUs:%lld\n",
                index, rkLogInt64(*physicalStartUs), rkLogInt64(*physicalEndUs));
    return;
  }
  // The position is behind each clip's play range, so only repetition of the last clip can still
  // cover it. Elapsed time counts from the first start of that clip, its first pass included.
  const ClipCtx& last = m_clipCtxList[count - 1];
  const int64_t elapsed = rkSaturatingSub(trackPosUs, last.startPlayTimeUs);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "Seek reached EOF, check loop, loopPlayTimeUs:%lld, clipSeekPosUs(1):%lld\n",
              rkLogInt64(last.clipInfo.loopPlayTimeUs), rkLogInt64(elapsed));
  // Returning here leaves *clipIndex at the clip count, which doSeek reports as EOF. The play time
  // test also keeps zero out of the divisions below.
  if (last.clipInfo.loopPlayTimeUs <= elapsed || last.clipInfo.playTimeUs <= 0) return;
  const int64_t playTime = last.clipInfo.playTimeUs;
  // With play time and physical duration both 2,000,000, loop time 7,000,000 and elapsed
  // 6,500,000, remain is 500,000 and offset is 500,000. The clip then plays from startTimeUs +
  // 500,000 to startTimeUs + 1,000,000, where the loop time runs out.
  const int64_t remain = last.clipInfo.loopPlayTimeUs - elapsed;
  const int64_t physicalRemain = rkRescaleRnd(remain, last.physicalDurationUs, playTime, RK_ROUND_DOWN);
  const int64_t offset = elapsed % playTime;
  *physicalStartUs = rkSaturatingAdd(last.clipInfo.startTimeUs,
                                     rkRescaleRnd(offset, last.physicalDurationUs, playTime, RK_ROUND_DOWN));
  *physicalEndUs = rkSaturatingAdd(*physicalStartUs, physicalRemain);
  // Without an end time (0) the clip plays to its own end unless the loop
  // time runs out first.
  const int64_t clipEnd =
      last.clipInfo.endTimeUs > 0 ? last.clipInfo.endTimeUs : last.clipInfo.startTimeUs + last.physicalDurationUs;
  // The stored end time is put back, not clipEnd, so a clip without an end time keeps its 0. In
  // the example above, elapsed 5,000,000 leaves 2,000,000 to play from offset 1,000,000, which
  // passes the clip end and so takes this path.
  if (*physicalEndUs >= clipEnd) *physicalEndUs = last.clipInfo.endTimeUs;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
              "loop: startTimeUs:%lld, endTimeUs:%lld, clipSeekPosUs:%lld, remainTimeUs:%lld, phyRemainTimeUs:%lld, "
              "phyStartClipPos:%lld, phyEndClipPos:%lld\n",
              rkLogInt64(last.clipInfo.startTimeUs), rkLogInt64(last.clipInfo.endTimeUs),
              rkLogInt64(elapsed), rkLogInt64(remain),
              rkLogInt64(physicalRemain),
              rkLogInt64(*physicalStartUs), rkLogInt64(*physicalEndUs));
  *clipIndex = count - 1;
}

// Looks a clip up by index and gives its full physical range. *trackPosUs becomes the clip's start
// on the track, so that doSeek derives the reference point from the clip and not from the index it
// was passed. An index out of range, negative ones included, leaves *trackPosUs alone and sets
// *clipIndex to the count, which doSeek reports as EOF.
void RkTrackDemuxer::calcClipIndexAndPosForSeekNextSegment(int clipIndexIn, int64_t* trackPosUs, int* clipIndex,
                                                           int64_t* physicalStartUs, int64_t* physicalEndUs) {
  const char* tag = m_logTag.c_str();
  const int count = static_cast<int>(m_clipCtxList.size());
  *physicalStartUs = 0;
  *physicalEndUs = 0;
  if (count == 0) {
    *clipIndex = 0;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "calcClipIndexAndPosForSeekNextSegment failed, m_clipCtxList size is 0.\n");
    return;
  }
  if (clipIndexIn >= 0 && clipIndexIn < count) {
    const ClipCtx& ctx = m_clipCtxList[clipIndexIn];
    *clipIndex = clipIndexIn;
    *trackPosUs = ctx.startPlayTimeUs;
    *physicalStartUs = ctx.clipInfo.startTimeUs;
    *physicalEndUs = ctx.clipInfo.endTimeUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "calcClipIndexAndPosForSeekNextSegment Seek to clip:%d, trackSeekPosUs:%lld, "
                "physicalStartClipPosUs:%lld, physicalEndClipPosUs:%lld\n",
                clipIndexIn, rkLogInt64(*trackPosUs), rkLogInt64(*physicalStartUs),
                rkLogInt64(*physicalEndUs));
    return;
  }
  *clipIndex = count;
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "calcClipIndexAndPosForSeekNextSegment clip reach max.\n");
}

// Moves the clip demuxer and remembers the position in llCurClipPosUs, so that a repeated request
// for the same position costs nothing. A clip without a positive physical duration is not moved,
// yet the call returns RK_OK.
int RkTrackDemuxer::seekClipDemuxer(ClipCtx& ctx, int64_t physicalPosUs) {
  const char* tag = m_logTag.c_str();
  // RK_NOPTS stands for an unknown position and must not match, even if the requested value were
  // RK_NOPTS itself.
  if (ctx.llCurClipPosUs != RK_NOPTS && ctx.llCurClipPosUs == physicalPosUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "seekClipDemuxer, llCurClipPosUs is the same as posUs:%lld, ignore seeking\n",
                rkLogInt64(physicalPosUs));
    return RK_OK;
  }
  int result = RK_OK;
  if (ctx.physicalDurationUs > 0) {
    // Packets read ahead come from the old position and would otherwise be delivered after the
    // jump. They are dropped before the seek, so they are gone even if it fails.
    clearClipPreReadPackets(ctx);
    result = ctx.pDemuxer ? ctx.pDemuxer->seek(physicalPosUs, kClipSeekFlags) : RK_ERROR_GENERAL_NOT_INITIALIZED;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "seekClipDemuxer, physically seek to %lld(us), result:%d\n",
                rkLogInt64(physicalPosUs),
                result);
    if (result == RK_OK) {
      // This is the requested position, not that of the key frame the backward seek lands on,
      // because later requests are compared in the same terms.
      ctx.llCurClipPosUs = physicalPosUs;
      return RK_OK;
    }
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "seekClipDemuxer, physicalDurationUs is:%lld, ingore seeking\n",
                rkLogInt64(ctx.physicalDurationUs));
  }
  // Reached after a failed seek and for a clip that is not seekable here. Forgetting the position
  // stops the next call from being skipped as already done.
  ctx.llCurClipPosUs = RK_NOPTS;
  return result;
}

// The list takes over the wrapper. Additions go through here so that m_preReadBytes and the two
// peak values stay in step with the list.
void RkTrackDemuxer::appendPreRead(ClipCtx& ctx, RkPacketWrapper* wrapper) {
  ctx.preReadPackets.push_back(wrapper);
  m_preReadBytes += packetBytes(wrapper);
  if (ctx.preReadPackets.size() > m_preReadPeakPackets) m_preReadPeakPackets = ctx.preReadPackets.size();
  if (m_preReadBytes > m_preReadPeakBytes) m_preReadPeakBytes = m_preReadBytes;
}

// Either bound is enough. m_preReadBytes is a single counter of the track demuxer, not one for
// each clip, so it has to be recounted for ctx before this is asked.
bool RkTrackDemuxer::preReadCapReached(const ClipCtx& ctx) const {
  return ctx.preReadPackets.size() >= m_preReadMaxPackets || m_preReadBytes >= m_preReadMaxBytes;
}

// Reads packets into ctx.preReadPackets until checkAndDealEndPacket reports a start, and leaves
// there what is to be delivered first, with the start timestamp in *best. If the clip ends before
// a first packet is read, *best keeps the caller's value.
int RkTrackDemuxer::chooseSeekPosBestStartPacket(ClipCtx& ctx, int64_t positionUs, int seekMode, int64_t* best) {
  const char* tag = m_logTag.c_str();
  uint32_t discontinuityMark = 0;
  bool first = true;
  int result = RK_OK;
  // Recounted from the list because the counter may still describe another clip or an earlier
  // read-ahead.
  m_preReadBytes = 0;
  for (const RkPacketWrapper* wrapper : ctx.preReadPackets) m_preReadBytes += packetBytes(wrapper);
  while (true) {
    // Every packet read here is held until the start packet is found; the
    // list is bounded so that a stream without a further key frame cannot
    // pull the rest of the clip into memory.
    if (preReadCapReached(ctx)) {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag,
                  "chooseSeekPosBestStartPacket pre-read list reached its bound (%d packets, %lld bytes), start with "
                  "what was read, startPosUs:%lld\n",
                  static_cast<int>(ctx.preReadPackets.size()), rkLogInt64(m_preReadBytes),
                  rkLogInt64(positionUs));
      break;
    }
    auto* wrapper = new (std::nothrow) RkPacketWrapper();
    if (!wrapper) return RK_ERROR_GENERAL_NO_MEMORY;
    // Until checkAndDealEndPacket takes it, the new wrapper belongs to this loop, so a failed read
    // has to delete it here.
    result = getClipNextPacketFromDemuxer(ctx, *wrapper);
    if (result != RK_OK) {
      delete wrapper;
      if (result == RK_ERROR_GENERAL_EOF) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                    seekMode == SEEK_MODE_NEXT_KEY_FRAME
                        ? "chooseSeekPosBestStartPacket get EOF for NEXT_KEY_FRAME Mode, do not need return eof, just "
                          "return last packet gop, firstPtsUs:%lld, streamStartTimeUs:%lld, startPosUs:%lld\n"
                        : "chooseSeekPosBestStartPacket get EOF for PREVIOUS_KEY_FRAME Mode, do not need return eof, "
                          "just return last packet gop, firstPtsUs:%lld, streamStartTimeUs:%lld, startPosUs:%lld\n",
                    rkLogInt64(*best), 0LL, rkLogInt64(positionUs));
        // Running out of packets is not an error for a seek near the end: what was read so far is
        // played. Other errors leave the loop with their code.
        result = RK_OK;
      }
      break;
    }
    const bool subtitle = wrapper->mediaType == RK_MEDIA_TYPE_SUBTITLE;
    // The first audio or video packet gives a provisional start, which holds if the loop ends
    // before a better one is chosen.
    if (first && !subtitle && wrapper->packet) {
      RkPacket* packet = wrapper->packet;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "chooseSeekPosBestStartPacket get packet, type:%d, flag:%d, ptsUs:%lld, streamStartTimeUs:%lld, "
                  "delta:%lld, startPosUs:%lld\n",
                  wrapper->mediaType, packet->flags, rkLogInt64(packet->pts), 0LL,
                  rkLogInt64(packet->pts - positionUs), rkLogInt64(positionUs));
      *best = packet->pts;
      if (packet->flags & RK_PKT_FLAG_HLS_DISCONTINUITY) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                    "checkAndDealStartPacket first packet is DISCONTINUITY, need add to best seek first packet.\n");
        // Remembered apart from the packet, because choosing a later start may delete the packet
        // that carries the flag.
        discontinuityMark = RK_PKT_FLAG_HLS_DISCONTINUITY;
      }
      first = false;
    }
    bool done = false;
    result = checkAndDealEndPacket(ctx, wrapper, best, positionUs, seekMode, &done);
    // No delete is needed on this path: the callee has either stored the wrapper or deleted it.
    if (result != RK_OK) return result;
    // A subtitle at or after the target can set done too, but it does not end the read-ahead,
    // since playback has to start from audio or video.
    if (!subtitle && done) break;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "chooseSeekPosBestStartPacket total temp queue size:%d, seekBestPacketPtsUs:%lld, hr:%d\n",
              static_cast<int>(ctx.preReadPackets.size()), rkLogInt64(*best), result);
  // Whichever packet now heads the list gets the mark, so the reader still sees the discontinuity
  // on the first packet delivered.
  if (discontinuityMark && !ctx.preReadPackets.empty()) {
    RkPacketWrapper* head = ctx.preReadPackets.front();
    if (head && head->packet) {
      head->packet->flags |= static_cast<int32_t>(discontinuityMark);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "chooseSeekPosBestStartPacket first packet flag:%d\n", head->packet->flags);
    }
  }
  return result;
}

// Decides what one packet means for the start: a new start, the end of the read-ahead, or just one
// more packet to hold. It takes ownership of the wrapper in each case.
int RkTrackDemuxer::checkAndDealEndPacket(ClipCtx& ctx, RkPacketWrapper* wrapper, int64_t* best, int64_t positionUs,
                                          int seekMode, bool* done) {
  const char* tag = m_logTag.c_str();
  if (!wrapper->packet) {
    delete wrapper;
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  const int64_t pts = wrapper->packet->pts;
  // Each video key frame becomes the new start, even one before the target, and what it makes
  // useless is thrown away. The list thus begins around the latest key frame seen and not at the
  // first packet read.
  if (wrapper->mediaType == RK_MEDIA_TYPE_VIDEO && (wrapper->packet->flags & RK_PKT_FLAG_KEY)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                "checkAndDealEndPacket reach video keyPacket,ptsUs:%lld, streamStartTimeUs:%lld, "
                "actualPacketPtsUs:%lld, startPosUs:%lld\n",
                rkLogInt64(pts), 0LL, rkLogInt64(pts),
                rkLogInt64(positionUs));
    chooseBestStartPacketToQueue(ctx, wrapper, best);
    // For a target of 5,000,000 a key frame at 4,920,000 is enough, while one at 4,919,999 lets
    // the reading go on. The tolerance is applied here whatever seekMode is.
    if (pts + kKeyFrameToleranceUs >= positionUs) *done = true;
  } else if (ctx.bVideoExist) {
    // A packet of any type at or past the target shows that no closer key frame precedes it, so
    // reading stops. SEEK_MODE_NEXT_KEY_FRAME goes on, because it wants the key frame that
    // follows. The packet is appended without pruning: decoding has to run from the key frame up
    // to the target.
    if (pts >= positionUs && seekMode != SEEK_MODE_NEXT_KEY_FRAME) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "checkAndDealEndPacket get video best packet, queue(firstPtsUs:%lld, lastPtsUs:%lld), "
                  "streamStartTimeUs:%lld, actualPacketPtsUs:%lld, startPosUs:%lld\n",
                  rkLogInt64(*best), rkLogInt64(pts), 0LL, rkLogInt64(pts),
                  rkLogInt64(positionUs));
      appendPreRead(ctx, wrapper);
      *done = true;
    } else {
      appendPreRead(ctx, wrapper);
    }
  } else if (pts >= positionUs) {
    // Without video no key frame is needed, so the first packet at or after the target is the
    // start and earlier audio is pruned.
    chooseBestStartPacketToQueue(ctx, wrapper, best);
    *done = true;
  } else {
    appendPreRead(ctx, wrapper);
  }
  return RK_OK;
}

// Rebuilds the read-ahead list around a start packet: held packets that are still useful from its
// timestamp on, then the packet itself. The rest is deleted, earlier video included. *best becomes
// the timestamp of the foremost audio packet kept, or that of the start packet if no audio is
// kept.
int RkTrackDemuxer::chooseBestStartPacketToQueue(ClipCtx& ctx, RkPacketWrapper* wrapper, int64_t* best) {
  const char* tag = m_logTag.c_str();
  if (!wrapper || !wrapper->packet) return RK_ERROR_GENERAL_INVALID_ARG;
  const int64_t startPts = wrapper->packet->pts;
  std::deque<RkPacketWrapper*> kept;
  bool anyKept = false;
  int examined = 0;
  const int total = static_cast<int>(ctx.preReadPackets.size());
  // Going backward while pushing to the front keeps the reading order, and the last audio packet
  // to write *best is the one nearest the head of the list.
  for (int i = total - 1; i >= 0; --i) {
    RkPacketWrapper* candidate = ctx.preReadPackets[i];
    const RkPacket* packet = candidate ? candidate->packet : nullptr;
    bool keep = false;
    // Audio can be stored ahead of the video it plays with. For a key frame at 4,000,000, audio at
    // 3,980,000 is dropped, audio at 4,010,000 and 4,030,000 is kept, and *best is 4,010,000.
    if (packet && candidate->mediaType == RK_MEDIA_TYPE_AUDIO && packet->pts >= startPts) {
      keep = true;
      *best = packet->pts;
      anyKept = true;
    } else if (packet && candidate->mediaType == RK_MEDIA_TYPE_SUBTITLE) {
      // A subtitle stays if it is still showing at the start: one at 3,000,000 lasting 1,500,000
      // is kept for 4,000,000, one lasting 1,000,000 is not. An expired one is kept as well if it
      // carries the stream change flag, which later subtitles may depend on.
      if (packet->pts + packet->duration > startPts) {
        keep = true;
      } else if (packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "getPacketsAfterVideoKeyPacket subtitle stream_change packet i:%d, ptsUs:%lld\n",
                    i, rkLogInt64(packet->pts));
        keep = true;
      }
    }
    if (examined % 5 == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag,
                  "getPacketsAfterVideoKeyPacket mediaType %s, totalSize:%d, i:%d, ptsUs:%lld, queueSize:%d, printCount:%d\n",
                  getRkMediaTypeName(candidate ? candidate->mediaType : -1), total, i,
                  rkLogInt64(packet ? packet->pts : RK_NOPTS),
                  static_cast<int>(kept.size()), examined);
    }
    ++examined;
    if (keep) {
      kept.push_front(candidate);
    } else {
      // The list still holds this pointer until it is cleared after the loop, so nothing may read
      // the list by content in between.
      delete candidate;
    }
  }
  if (!anyKept) *best = startPts;
  ctx.preReadPackets.clear();
  // appendPreRead counts the kept packets again; without the reset they would be counted twice and
  // the bound would be reached too early.
  m_preReadBytes = 0;
  if (!kept.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "chooseBestStartPacketToQueue lastPacketQueue totalSize:%d, j:%d, ptsUs:%lld, type:%d\n",
                static_cast<int>(kept.size()), 0, rkLogInt64(kept.front()->packet->pts),
                kept.front()->mediaType);
  }
  for (RkPacketWrapper* keptWrapper : kept) appendPreRead(ctx, keptWrapper);
  // The start packet was read last, so it goes behind the kept ones.
  appendPreRead(ctx, wrapper);
  return RK_OK;
}
