/*
 * Does the video part of the decode loop: it judges each packet, feeds the decoder and finishes
 * the frames. Sent packets are kept as extra references from the last key frame on, so a restarted
 * decoder can catch up by replaying them. A restart only arms the replay; the next non-key packet
 * that subJudgePacketAction sees carries it out, while a key packet cancels it and empties the
 * cache. Judging has to come before decoding, because both share the waiting state, the cache and
 * the flag that tells whether the decoder is clear.
 */
#include "media/core/decoder/RkVideoTrackDecoder.h"

#include <cmath>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/IRkTrackDecoderInterruptCallback.h"
#include "media/core/drm/RkDrmManager.h"
#include "media/core/queues/IRkPacketRead.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkPtsScaler.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

// Tracking events around each send and each received frame.
constexpr int32_t kEventVideoSendPacket = 40;
constexpr int32_t kEventVideoFrameReceived = 41;


// This test and the next read the flags without a null check, so callers must rule out a null
// packet first, as subJudgePacketAction does at its top.
bool isKey(const RkPacket* packet) { return (packet->flags & RK_PKT_FLAG_KEY) != 0; }
bool isDisposable(const RkPacket* packet) { return (packet->flags & RK_PKT_FLAG_DISPOSABLE) != 0; }

// One more reference on a shared packet; null for a packet that cannot be shared.
RkPacket* refPacket(RkPacket* packet) {
  if (!packet || !packet->ownership || !packet->ownership->refCount) return nullptr;
  // The same pointer goes back to the caller, so the cache and the loop share one packet object.
  // The cache's share is given up through rkPacketFree in releaseGopCache.
  rkRefCountAddRef(packet->ownership->refCount);
  return packet;
}

// Building this text costs several lookups and a string, so callers ask rkCoreLogEnabled first.
// snprintf cuts text that is too long for the buffer and still ends it with a zero.
std::string videoTrackDecoderParamsText(const RkCodecParameters* p) {
  char text[512];
  if (!p) {
    snprintf(text, sizeof(text), "(width:0|height:0|codec:%s|fmt:%s|profile:%s|level:%d)", getRkCodecIdName(-1),
             getRkPixelFormatName(-1), getRkProfileName(-1, RK_PROFILE_UNKNOWN), RK_LEVEL_UNKNOWN);
  } else {
    snprintf(text, sizeof(text), "(width:%d|height:%d|codec:%s|fmt:%s|profile:%s|level:%d)", p->width, p->height,
             getRkCodecIdName(p->codecId), getRkPixelFormatName(p->format), getRkProfileName(p->codecId, p->profile),
             p->level);
  }
  return text;
}

const char* videoTrackDecoderSurfaceTypeName(int type) {
  switch (type) {
    case 0: return "Unspecified";
    case 1: return "TextureView";
    case 2: return "SurfaceView";
    default: return "Unknown";
  }
}

}  // namespace

RkVideoTrackDecoder::RkVideoTrackDecoder(const std::string& name, const rk_utils::RkCoreContext& context)
    : RkTrackDecoderBase(name, RK_MEDIA_TYPE_VIDEO, context), hevcFirstKeyPts_(RK_NOPTS) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Constructor.");
}

RkVideoTrackDecoder::~RkVideoTrackDecoder() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Destructor.");
  // The cache holds raw pointers, so destroying the container alone would leave the packet
  // references unreleased.
  releaseGopCache();
}

void RkVideoTrackDecoder::releaseGopCache() {
  // The loop variable is a reference to the stored pointer because rkPacketFree takes the
  // pointer's address. The list is cleared afterwards so that no freed packet can be replayed.
  for (RkPacket*& packet : gopCache_) rkPacketFree(&packet);
  gopCache_.clear();
}

// Made on first use, and again after subStop has dropped it. A new scaler knows no rate yet, which
// is why subProcessDecodedFrame sets the rate before each scaling.
RkPtsScaler& RkVideoTrackDecoder::ptsScaler() {
  if (!ptsScaler_) ptsScaler_ = std::make_unique<RkPtsScaler>();
  return *ptsScaler_;
}

// Keeps times with lower <= pts < upper. With bounds 1000 and 5000, the times 999 and 5000 are
// skipped while 1000 and 4999 stay. A bound equal to RK_NOPTS is not applied, and a frame without
// a time is not skipped.
bool RkVideoTrackDecoder::shouldSkipCurrentFrame(int64_t ptsUs, int64_t lowerUs, int64_t upperUs) {
  if (ptsUs == RK_NOPTS) return false;
  if (lowerUs != RK_NOPTS && ptsUs < lowerUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "shouldSkipCurrentFrame Pts(%lld) less than lowerBoundPtsUs(%lld).",
                rkLogInt64(ptsUs),
                rkLogInt64(lowerUs));
    return true;
  }
  if (upperUs != RK_NOPTS && ptsUs >= upperUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "shouldSkipCurrentFrame Pts(%lld) reach upperBoundPtsUs(%lld).",
                rkLogInt64(ptsUs),
                rkLogInt64(upperUs));
    return true;
  }
  return false;
}

// A missing reader counts as an empty queue here, whereas subReadPacket reports it as an invalid
// argument.
int RkVideoTrackDecoder::subGetBufferedPacketCount(IRkPacketRead* reader) {
  return reader ? reader->getVideoPacketCnt() : 0;
}

int RkVideoTrackDecoder::subReadPacket(IRkPacketRead* reader, RkPacketWrapper& wrapper) {
  return reader ? reader->readVideoPacket(wrapper) : RK_ERROR_GENERAL_INVALID_ARG;
}

// The checks build on each other: first a wait for a key frame, then the replay of cached packets,
// then the test for a clear decoder, then HEVC leading pictures, and last the drop of
// non-reference packets. The replay must come before the clear test, because it is what makes a
// restarted decoder ready for a non-key packet.
int32_t RkVideoTrackDecoder::subJudgePacketAction(const RkDecodingContext& ctx, bool& decoderClear, bool& sendAgain,
                                                  RkPacket* packet, IRkTrackDecoderInterruptCallback* interrupt) {
  // A null packet marks the end of the stream and must get through, since
  // decodeOneVideoNormalPacket passes it to the decoder as such.
  if (!packet) return ACTION_NONE;
  int32_t action = ACTION_NONE;
  bool bounds = true;
  if (waitingState_ != kNotWaiting) {
    if (isKey(packet)) {
      waitingState_ = kNotWaiting;
      packetAct_ = ACTION_NONE;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Key frame comes, pts:%lld, dts:%lld, skipGopFrameCount:%d.",
                  rkLogInt64(packet->pts), rkLogInt64(packet->dts),
                  skippedGopFrameCount_);
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(),
                  "Still waiting for next key frame, pts:%lld, dts:%lld, skipGopFrameCount:%d, packet act:%s.",
                  rkLogInt64(packet->pts), rkLogInt64(packet->dts), skippedGopFrameCount_,
                  rkPacketActionName(packetAct_));
      // packetAct_ was chosen when the wait began: a failed replay asks for dummy frames in place
      // of the dropped packets, while a skipped GOP or a clear decoder drops them without a trace.
      action = packetAct_ == ACTION_SKIP_AND_USE_DUMMY ? ACTION_SKIP_AND_USE_DUMMY : ACTION_SKIP_ONLY;
      // Only packets dropped on request count as skipped; those lost while waiting after a failure
      // or a clear do not.
      if (waitingState_ == kSkippingGop) ++skippedGopFrameCount_;
      // Keeps a dropped packet away from the cache and HEVC logic below, which would otherwise
      // replay the cache or replace the action.
      bounds = false;
    }
  }
  if (bounds) {
    // A key frame starts a new GOP that needs nothing from the old one, so the cached packets go
    // and a pending replay is called off. The key frame itself enters the empty cache once it has
    // been sent.
    if (isKey(packet)) {
      releaseGopCache();
      decodeGopCache_ = false;
    } else if (ctx.decoder && decodeGopCache_ && !gopCache_.empty()) {
      const int result = decodeGopCacheList(ctx, decoderClear, interrupt);
      // decodeGopCache_ stays true on this path, so the replay starts again from the first cached
      // packet when the loop comes back with this packet.
      if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
        sendAgain = true;
        action = ACTION_SKIP_ONLY;
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Failed to decode gop cache list, user interrupt.");
      } else {
        // TRY_AGAIN and EOF are normal here: they only say that the last packet gave no further
        // frame. Other errors leave the decoder with part of a GOP, so it is flushed and the
        // stream waits for a key frame, with dummies filling the gap.
        if (result != RK_OK && result != RK_ERROR_GENERAL_TRY_AGAIN && result != RK_ERROR_GENERAL_EOF) {
          ctx.decoder->flush();
          decoderClear = true;
          waitingState_ = kWaitForKeyFrame;
          packetAct_ = ACTION_SKIP_AND_USE_DUMMY;
          RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Failed to decode gop cache list, wait for next key frame.");
          action = ACTION_SKIP_AND_USE_DUMMY;
        }
        decodeGopCache_ = false;
      }
    }
    if (action == ACTION_NONE) {
      // A clear decoder has no reference pictures, so a non-key packet can't be decoded. After a
      // replay that sent packets, decoderClear is already false and the current packet goes on as
      // usual.
      if (ctx.decoder && decoderClear && !isKey(packet)) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Wait for next key frame when decoder is clear, pts:%lld, dts:%lld.",
                    rkLogInt64(packet->pts), rkLogInt64(packet->dts));
        waitingState_ = kWaitForKeyFrame;
        packetAct_ = ACTION_SKIP_ONLY;
        return ACTION_SKIP_ONLY;
      }
      action = dealWithHevcLeadingPictures(packet, ctx.holder, decoderClear);
    }
  }
  // No other picture refers to a disposable packet, so one outside the bounds can be dropped
  // before decoding. Other packets outside the bounds must still be decoded, because later
  // pictures may need them.
  if (action == ACTION_NONE && dropNonReference_ && isDisposable(packet) &&
      shouldSkipCurrentFrame(packet->pts, ctx.holder.extraInfos.lowerBoundPtsUs, ctx.holder.extraInfos.upperBoundPtsUs)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "drop pts %lld", rkLogInt64(packet->pts));
    return ACTION_SKIP_ONLY;
  }
  return action;
}

// In HEVC, pictures that follow a key frame in decoding order but precede it in display order may
// refer to pictures from before that key frame. When decoding starts at the key frame these are
// absent, so such packets are dropped. With a first key frame at pts 400, a later packet at 360 is
// dropped and one at 440 is decoded.
int32_t RkVideoTrackDecoder::dealWithHevcLeadingPictures(const RkPacket* packet, const RkDecCodecParamsHolder& holder,
                                                         bool decoderClear) {
  if (!holder.codecParameters || holder.codecParameters->codecId != RK_CODEC_ID_HEVC) return ACTION_NONE;
  if (decoderClear) {
    // The decoder is still clear when its first key frame is judged, so this is the place to note
    // the time that later packets are compared with.
    if (isKey(packet)) {
      hevcFirstKeySeen_ = true;
      hevcFirstKeyPts_ = packet->pts;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                  "Deal with HEVC leading pics, got first key frame(pts:%lld, dts:%lld) after decoder became clear.",
                  rkLogInt64(packet->pts), rkLogInt64(packet->dts));
      return ACTION_NONE;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(),
                "Deal with HEVC leading pics, drop current non-key frame(pts:%lld, dts:%lld) when decoder is clear.",
                rkLogInt64(packet->pts), rkLogInt64(packet->dts));
    return ACTION_SKIP_ONLY;
  }
  if (!hevcFirstKeySeen_) return ACTION_NONE;
  if (isKey(packet)) {
    // Leading pictures of the second key frame can refer to the GOP just decoded, so from here on
    // the filter is off until the decoder is clear again.
    hevcFirstKeySeen_ = false;
    hevcFirstKeyPts_ = RK_NOPTS;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Deal with HEVC leading pics, got second key frame(pts:%lld, dts:%lld) after decoder became clear.",
                rkLogInt64(packet->pts), rkLogInt64(packet->dts));
    return ACTION_NONE;
  }
  if (packet->pts != RK_NOPTS && packet->pts < hevcFirstKeyPts_) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with HEVC leading pics, drop current packet(pts:%lld, dts:%lld).",
                rkLogInt64(packet->pts), rkLogInt64(packet->dts));
    return ACTION_SKIP_ONLY;
  }
  return ACTION_NONE;
}

// Sends the cached packets through the normal decode path and throws the resulting frames away;
// the aim is only to rebuild the decoder's reference pictures. The result is that of the last
// packet decoded, so it replaces the results of earlier ones.
int RkVideoTrackDecoder::decodeGopCacheList(const RkDecodingContext& ctx, bool& decoderClear,
                                            IRkTrackDecoderInterruptCallback* interrupt) {
  if (!ctx.decoder || gopCache_.empty()) return RK_ERROR_GENERAL_INVALID_ARG;
  const int count = static_cast<int>(gopCache_.size());
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode gop cache list begin, count:%d.", count);
  const uint64_t startUs = rkGetTickCountUs();
  // Decoding can start only at a key frame. The list may begin with another packet after
  // subDecodeOneNormalPacket has emptied a full cache in the middle of a GOP; the caller then
  // waits for the next key frame.
  if (!isKey(gopCache_.front())) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Decode gop cache list failed, first packet is not key frame.");
    return RK_ERROR_GENERAL_FAILED;
  }
  int result = RK_OK;
  RkFrameWrapper local;
  for (RkPacket* packet : gopCache_) {
    // Asked before each packet, so that a stop or seek needn't wait for a long GOP to be replayed.
    if (interrupt && interrupt->isInterrupted()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode gop cache list, user interrupt.");
      return RK_ERROR_GENERAL_USER_INTERRUPT;
    }
    // The same filter as for live packets: with a clear decoder, the cached key frame sets the
    // time against which the rest of the list is checked.
    if (dealWithHevcLeadingPictures(packet, ctx.holder, decoderClear) != ACTION_NONE) continue;
    if (dropNonReference_ && isDisposable(packet)) continue;
    bool stop = false;
    // Repeats the same packet as long as the decoder refuses it; each round also receives a frame,
    // which makes room for the next attempt.
    for (;;) {
      bool sendAgain = false;
      bool packetSent = false;
      result = decodeOneVideoNormalPacket(ctx, packet, &local, sendAgain, packetSent);
      if (packetSent && !sendAgain) decoderClear = false;
      if (result == RK_OK) {
        // A MediaCodec frame stands for an output buffer of the codec. Rendering it with false
        // gives the buffer back without showing it; if these were kept, the codec would run out of
        // buffers during the replay.
        if (local.frame && local.frame->format == RK_PIX_FMT_MEDIACODEC) ctx.decoder->renderFrame(local.frame, false);
        local.clear();
      } else if (result == RK_ERROR_GENERAL_EOF) {
        stop = true;
      } else if (result == RK_ERROR_DECODE_AUDIO_NEED_SWITCH || result == RK_ERROR_DECODE_VIDEO_NEED_SWITCH) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Decoder doesn't need to try again.");
        stop = true;
      }
      if (stop || !sendAgain) break;
    }
    if (stop) break;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode gop cache list done, ret:%d, count:%d, cost:%lld.", result, count,
              rkLogInt64(static_cast<int64_t>(rkGetTickCountUs() - startUs)));
  return result;
}

int RkVideoTrackDecoder::subReceiveOneFrame(IRkDecoder* decoder, RkFrameWrapper* out) {
  // Without a decoder the answer is TRY_AGAIN, meaning no frame for now, and not an error.
  return decoder ? decoder->receiveOneFrame(&out->frame) : RK_ERROR_GENERAL_TRY_AGAIN;
}

int RkVideoTrackDecoder::subDecodeOneNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                                                  int32_t& skippedFrames, bool& sendAgain, bool& decoderClear) {
  bool packetSent = false;
  const int result = decodeOneVideoNormalPacket(ctx, packet, out, sendAgain, packetSent);
  if (packetSent) {
    // A packet the decoder refused is to be sent again and is cached then; storing it now would
    // put it into the list twice.
    if (!sendAgain) {
      // Keeps the list at or below the maximum. With a limit of 3, a list of 3 is emptied before
      // the next packet goes in, so it then starts in the middle of a GOP and can't be replayed
      // until a key frame renews it.
      if (gopCache_.size() > static_cast<size_t>(kRkVideoGopCacheMaxCount - 1)) {
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Video gop cache list cnt(%d) beyond max cnt(%d)!",
                    static_cast<int>(gopCache_.size()), kRkVideoGopCacheMaxCount);
        releaseGopCache();
      }
      // The packet is cached as it was read, not in decrypted form, because the replay runs
      // through the same function and decrypts it again.
      if (RkPacket* cached = refPacket(packet)) gopCache_.push_back(cached);
    }
    decoderClear = false;
  }
  // Added, not set: the count waits in the loop until a frame carries it.
  skippedFrames += skippedGopFrameCount_;
  // The count has been handed over, so it is reset to keep it from being reported twice: after
  // three skipped packets, skippedFrames grows by 3 once.
  skippedGopFrameCount_ = 0;
  // Remembered here because subProcessDecodedFrame gets no context from which it could read the
  // frame rate.
  lastFrameRate_ = ctx.holder.extraInfos.frameRate;
  return result;
}

// Makes one send and one receive. The return value is the receive result unless decrypting or
// sending fails, so a refused packet can only be seen in sendAgain, even when a frame came out in
// the same call.
int RkVideoTrackDecoder::decodeOneVideoNormalPacket(const RkDecodingContext& ctx, RkPacket* packet,
                                                    RkFrameWrapper* out, bool& sendAgain, bool& packetSent) {
  sendAgain = false;
  packetSent = false;
  // With no decoder open, the end of the stream is still reported as EOF so that the loop can
  // finish, while a real packet is an error.
  if (!ctx.decoder) {
    if (!packet) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode one video normal packet return EOF.");
      return RK_ERROR_GENERAL_EOF;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Decode one video normal packet return FAIL.");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RkPacket* decrypted = nullptr;
  if (ctx.holder.drmManager && packet) {
    const int result = ctx.holder.drmManager->decrypt(packet, &decrypted);
    if (result != RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Failed to decrypt one video packet:%d.", result);
      // Leaves before packetSent is set, so a packet that could not be decrypted is not cached and
      // the decoder still counts as clear.
      return result;
    }
  }
  // Set before the decoder answers, so it means that a send was tried, not that it worked. Callers
  // need sendAgain as well to tell a refused packet apart.
  packetSent = packet != nullptr;
  rk_event_center::postEvent(coreContext().eventCenter, rk_event_center::RkEventValue(int32_t{-1}),
                             kEventVideoSendPacket);
  const int sent = ctx.decoder->sendOnePacket(decrypted ? decrypted : packet);
  // Released right after the send and before its result is looked at, so that none of the return
  // paths below can leak it.
  rkPacketFree(&decrypted);
  // TRY_AGAIN and EOF don't end the call: a full decoder needs a frame taken out before it accepts
  // more input, and an ending one may still hold frames.
  if (sent == RK_ERROR_GENERAL_TRY_AGAIN) {
    sendAgain = true;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Send one video packet return TRY_AGAIN.");
  } else if (sent == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Send one video packet return EOF.");
  } else if (sent != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Send one video packet failed:%d.", sent);
    return sent;
  }
  const int received = ctx.decoder->receiveOneFrame(&out->frame);
  if (received == RK_OK) {
    rk_event_center::postEvent(coreContext().eventCenter, rk_event_center::RkEventValue(int32_t{-1}),
                               kEventVideoFrameReceived);
  } else if (received == RK_ERROR_GENERAL_TRY_AGAIN) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Receive one video frame return TRY_AGAIN.");
  } else if (received == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Receive one video frame return EOF.");
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Receive one video frame failed:%d.", received);
  }
  return received;
}

int RkVideoTrackDecoder::makeDummyFrame(int64_t pts, int64_t dts, int64_t duration, RkFrameWrapper* out) {
  // Frees a frame left in the wrapper before its pointer is overwritten. If the allocation fails,
  // out->frame is null and the caller gets RK_ERROR_GENERAL_NO_MEMORY.
  rkFrameRelease(out->frame);
  out->frame = rkFrameAlloc();
  if (!out->frame) return RK_ERROR_GENERAL_NO_MEMORY;
  // Has to come before the assignments below, which it would otherwise wipe out.
  rkFrameReset(out->frame);
  out->frame->mediaType = RK_MEDIA_TYPE_VIDEO;
  // Marks a frame that has no picture; it carries only the times and duration of the packet it
  // stands for, so the timeline keeps no hole.
  out->frame->format = RK_PIX_FMT_DUMMY;
  out->frame->pts = pts;
  out->frame->dts = dts;
  out->frame->duration = duration;
  return RK_OK;
}

int RkVideoTrackDecoder::subDecodeOneDummyPacket(const RkDecCodecParamsHolder&, RkPacket* packet, RkFrameWrapper* out) {
  if (!packet) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode one video dummy packet return EOF.");
    return RK_ERROR_GENERAL_EOF;
  }
  return makeDummyFrame(packet->pts, packet->dts, packet->duration, out);
}

int RkVideoTrackDecoder::subMakeDummyFrame(const RkDecCodecParamsHolder&, int64_t pts, int64_t dts, int64_t duration,
                                           RkFrameWrapper* out) {
  return makeDummyFrame(pts, dts, duration, out);
}

void RkVideoTrackDecoder::subStart(const RkTrackDecoderConfig& config) {
  dropNonReference_ = config.bVideoEnableDropNonReference;
}

void RkVideoTrackDecoder::subFlush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Flush.");
  // Tests the pointer and doesn't call ptsScaler(), which would create a scaler just to flush it.
  // The cached packets are not touched here; subOnDecoderCleared drops them.
  if (ptsScaler_) ptsScaler_->flush();
}

void RkVideoTrackDecoder::subStop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Stop.");
  ptsScaler_.reset();
  releaseGopCache();
}

// The rate is stored even when no decoder is open, so subGetOperateRate can use it for one opened
// later.
void RkVideoTrackDecoder::subSetPlaybackRate(const RkDecodingContext& ctx, float rate, int rateId, bool setOperateRate) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set playback rate:%f, rateID:%d, decType:%s, bSetOperateRate:%s.", rate, rateId,
              decoderTypeToString(ctx.decoderType), rkLogBool(setOperateRate));
  playbackRate_ = rate;
  rateId_ = rateId;
  ptsScaler().setPlaybackRate(rate);
  if (ctx.decoder && setOperateRate && ctx.decoderType == RK_VIDEO_DECODER_MEDIACODEC) {
    // The number of frames the codec must handle per second: 30 fps played at 2.0 gives 60. A
    // frame rate of 0 gives 0, and the check below then keeps it from the codec.
    const float operateRate = ctx.holder.extraInfos.frameRate * rate;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set operate rate:%f.", operateRate);
    if (operateRate > 0.0f) {
      RkDecoderParameterValue value;
      value.floatValue = operateRate;
      ctx.decoder->setParameter(RK_DECODER_PARAM_OPERATE_RATE, value);
    }
  }
}

// RK_OK means that the frame was shown, RK_ERROR_GENERAL_SKIP_FRAME that its buffer was given back
// unseen. Frames that are not MediaCodec output are refused.
int RkVideoTrackDecoder::subRenderFrame(const RkDecodingContext& ctx, bool decoderClear, void* surface, RkFrame* frame,
                                        bool render) {
  if (ctx.decoderType != RK_VIDEO_DECODER_MEDIACODEC || !frame || frame->format != RK_PIX_FMT_MEDIACODEC || !ctx.decoder)
    return RK_ERROR_GENERAL_FAILED;
  // Flushing a MediaCodec makes the output buffers it handed out before invalid, so a frame from
  // before the clear can't be rendered any more.
  if (decoderClear) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Render frame failed due to decoder is clear.");
    return RK_ERROR_GENERAL_FAILED;
  }
  // Without a surface the frame still goes to the decoder, with show set to false, so that its
  // buffer is returned.
  const bool show = render && surface != nullptr;
  const int result = ctx.decoder->renderFrame(frame, show);
  if (result != RK_OK) return result;
  return show ? RK_OK : RK_ERROR_GENERAL_SKIP_FRAME;
}

void RkVideoTrackDecoder::subSetMediaCodecSurface(const RkDecodingContext& ctx, void* surface, int surfaceType,
                                                  const RkTrackDecoderConfig& config, int32_t& pendingScheme) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
              "Set MediaCodec surface:%p, type:%s, releaseMediaCodecWhenSetVideoSurface:%s, restart scheme:%s.", surface,
              videoTrackDecoderSurfaceTypeName(surfaceType),
              rkLogBool(config.releaseMediaCodecWhenSetVideoSurface),
              rkDecoderRestartSchemeName(pendingScheme));
  if (ctx.decoderType != RK_VIDEO_DECODER_MEDIACODEC) return;
  // Tries to swap the surface on the running codec, which avoids a restart. If the swap fails, or
  // the configuration wants the codec released on a surface change, a restart with the same
  // decoder is requested. With no decoder open there is nothing to restart.
  if (!config.releaseMediaCodecWhenSetVideoSurface) {
    const int result = ctx.decoder ? ctx.decoder->setMediaCodecSurface(surface, surfaceType) : RK_OK;
    if (result == RK_OK) return;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set MediaCodec setOutputSurface failed:%d, need restart decoder.", result);
  }
  pendingScheme = RK_DECODER_RESTART_RE_USE_CURRENT;
}

// Only sets the state; the packets are dropped later in subJudgePacketAction until a key frame
// arrives, without dummy frames, and are counted for the next decoded packet to report.
void RkVideoTrackDecoder::subSkipCurrentGOP() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Skip current GOP.");
  waitingState_ = kSkippingGop;
  packetAct_ = ACTION_SKIP_ONLY;
}

std::vector<int32_t> RkVideoTrackDecoder::subGetConfigDecoderTypeList(const RkTrackDecoderConfig& config) {
  return config.videoDecoderTypes;
}

int32_t RkVideoTrackDecoder::subGetNoDecoderError() { return RK_ERROR_PLAYER_CREATE_VIDEO_DECODER_FAILED; }

void RkVideoTrackDecoder::subDealWithGotNewCodecParameters(const RkCodecParametersWrapper& wrapper,
                                                           RkDecCodecParamsHolder& holder) {
  // A wrapper without video parameters leaves the holder as it was.
  if (!wrapper.videoParams) return;
  if (!holder.setCodecParameters(wrapper.videoParams)) return;
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got new codec params, %s.",
                videoTrackDecoderParamsText(holder.codecParameters).c_str());
}

bool RkVideoTrackDecoder::subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters* current,
                                                                const RkCodecParameters* next) {
  // No new parameters means nothing to change. Missing current parameters against given new ones
  // count as a difference, so the first set is always seen as a change.
  if (!next) return true;
  bool same = false;
  if (current) {
    // The extradata is compared byte by byte, because codecs such as H.264 and HEVC keep their
    // parameter sets there and these can change while size and profile stay equal.
    same = current->codecId == next->codecId && current->codecTag == next->codecTag &&
           current->format == next->format && current->profile == next->profile && current->level == next->level &&
           current->width == next->width && current->height == next->height &&
           rkBufferEquals(current->extradata, current->extradataSize, next->extradata, next->extradataSize);
  }
  if (same) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "New codec params is the same with the current one.");
  } else if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Codec params changed! %s=>%s.", videoTrackDecoderParamsText(current).c_str(),
                videoTrackDecoderParamsText(next).c_str());
  }
  return same;
}

bool RkVideoTrackDecoder::subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager* currentDrm,
                                                                        const ExtraInfos& currentInfos,
                                                                        const RkDrmManager* newDrm,
                                                                        const ExtraInfos& newInfos) {
  // Managers are compared by address, so another object counts as a change even with equal
  // content. Changes of frame rate or time bounds are left out on purpose of the result: they
  // alone still give true.
  if (currentDrm == newDrm && currentInfos.rotation == newInfos.rotation) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "New codec other infos are the same with the current ones.");
    return true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Codec other infos changed! (rotation:%d|drmMgr:%p)=>(rotation:%d|drmMgr:%p).",
              currentInfos.rotation, static_cast<const void*>(currentDrm), newInfos.rotation,
              static_cast<const void*>(newDrm));
  return false;
}

// With the cache empty, a replay that was armed earlier has nothing to send, and a non-key packet
// then has to wait for a key frame if the decoder is clear.
void RkVideoTrackDecoder::subOnDecoderCleared() { releaseGopCache(); }

bool RkVideoTrackDecoder::subShouldSkipFrame(IRkDecoder* decoder, RkFrame* frame, int64_t lowerBoundUs,
                                             int64_t upperBoundUs) {
  if (!frame || !shouldSkipCurrentFrame(frame->pts, lowerBoundUs, upperBoundUs)) return false;
  // The skipped frame will not be rendered, so its codec buffer is returned here. The frame object
  // itself is not freed and stays with the caller.
  if (decoder && frame->format == RK_PIX_FMT_MEDIACODEC) decoder->renderFrame(frame, false);
  return true;
}

void RkVideoTrackDecoder::subProcessDecodedFrame(RkFrameWrapper* out) {
  out->playingRate = playbackRate_;
  out->playingRateId = rateId_;
  out->frameRate = lastFrameRate_;
  RkPtsScaler& scaler = ptsScaler();
  scaler.setPlaybackRate(playbackRate_);
  if (!out->frame) return;
  out->frame->pts = scaler.scalePtsUs(out->frame->pts);
  // At normal speed the duration stays an exact integer, as going through float could round large
  // values. At rate 2.0 a duration of 40000 becomes 20000, at 0.5 it becomes 80000.
  if (std::fabs(playbackRate_ - 1.0f) >= 0.000001f)
    out->frame->duration = static_cast<int64_t>(static_cast<float>(out->frame->duration) / playbackRate_);
}

void RkVideoTrackDecoder::subDealWithDecoderRestartScheme(int32_t scheme) {
  if (scheme != RK_DECODER_RESTART_TRY_NEXT && scheme != RK_DECODER_RESTART_RE_USE_CURRENT &&
      scheme != RK_DECODER_RESTART_RE_GET_STRATEGY)
    return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Restart scheme:%s, need to decode gop cache list.",
              rkDecoderRestartSchemeName(scheme));
  // Only arms the replay. It runs when the next non-key packet is judged with a decoder present,
  // and is dropped if a key frame comes first.
  decodeGopCache_ = true;
}

void RkVideoTrackDecoder::subApplyDecParams(RkDecCodecParamsHolder& current, RkDecCodecParamsHolder& next) {
  if (next.codecParameters) {
    current.setCodecParameters(next.codecParameters);
    // Freed after the takeover, so a later call with the same holder finds nothing new and keeps
    // the current parameters.
    next.freeCodecParameters();
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Apply new codec params, %s.",
                  videoTrackDecoderParamsText(current.codecParameters).c_str());
  } else if (current.codecParameters && rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Reuse new codec params, %s.",
                videoTrackDecoderParamsText(current.codecParameters).c_str());
  }
}

RkLowLevelDecoderConfigs RkVideoTrackDecoder::subGetLowLevelDecoderConfigs(int32_t, const RkDecCodecParamsHolder& holder,
                                                                           const RkTrackDecoderConfig& config) {
  RkLowLevelDecoderConfigs configs;
  const RkCodecParameters* params = holder.codecParameters;
  // Missing or non-video parameters give a default configuration with no codec parameters in it.
  if (!params || params->mediaType != RK_MEDIA_TYPE_VIDEO) return configs;
  configs.codecParameters = holder.codecParameters;
  configs.rotation = holder.extraInfos.rotation;
  configs.enableOptimizeFFmpegHevcDecode = config.enableOptimizeFFmpegHevcDecode;
  configs.enableSetOutputSurfaceApi = config.bEnableSetOutputSurfaceApi;
  configs.enableAsyncMediaCodec = config.bEnableAsyncMediaCodec;
  configs.mediaCodecReuse = config.bEnableMediaCodecReuse;
  configs.surface = config.surface;
  configs.surfaceType = config.surfaceType;
  configs.drmType = holder.drmType();
  configs.maxNumReorderFrames = config.maxNumReorderFrames;
  configs.enableVideoKeepMediaCodecPts = config.bVideoKeepMediaCodecPts;
  const RkDrmManager::CryptoInfo* crypto = holder.drmManager ? holder.drmManager->getCryptoInfo() : nullptr;
  const int32_t drmType = holder.drmManager ? holder.drmManager->getDrmType() : -1;
  // With a usable video crypto object, the DRM manager decides whether the native MediaCodec is
  // used, and the player's setting is ignored. In the other cases the player's setting holds and
  // no crypto object is passed on.
  if (holder.drmManager && (drmType == 0 || drmType == 2) && crypto && crypto->videoCrypto) {
    configs.crypto = crypto->videoCrypto;
    configs.enableNativeMediaCodec = holder.drmManager->getNativeDecodeAnswer() == 1;
  } else {
    configs.enableNativeMediaCodec = config.bEnableNativeMediaCodec;
  }
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Video decoder, params%s, configs(surface:%p|surfaceType:%s|crypto:%p|rotation:%d|"
                "enableOptimizeFFmpegHevcDecode:%s|enableNativeMediaCodec:%s|enableSetOutputSurfaceApi:%s|"
                "enableAsyncMediaCodec:%s|enableVideoKeepMediaCodecPts:%s|enableMediaCodecOutputData:%s).",
                videoTrackDecoderParamsText(params).c_str(), configs.surface,
                videoTrackDecoderSurfaceTypeName(configs.surfaceType), configs.crypto,
                configs.rotation, rkLogBool(configs.enableOptimizeFFmpegHevcDecode),
                rkLogBool(configs.enableNativeMediaCodec),
                rkLogBool(configs.enableSetOutputSurfaceApi),
                rkLogBool(configs.enableAsyncMediaCodec),
                rkLogBool(configs.enableVideoKeepMediaCodecPts),
                rkLogBool(configs.enableMediaCodecOutputData));
  }
  return configs;
}

int32_t RkVideoTrackDecoder::subGetDecoderRestartScheme(const RkDecodingContext& ctx, const RkTrackDecoderConfig& config,
                                                        int32_t pendingScheme) {
  // The check is left out when the codec is released on a surface change, because
  // subSetMediaCodecSurface then requests the restart itself.
  if (ctx.decoder && !config.releaseMediaCodecWhenSetVideoSurface && ctx.decoderType == RK_VIDEO_DECODER_MEDIACODEC) {
    RkDecoderParameterValue value;
    // Only a surface decoder answers which surface it draws to.
    if (ctx.decoder->getParameter(RK_DECODER_PARAM_OUTPUT_INFO, &value) == RK_OK && value.pointerValue != config.surface) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "MediaCodec surface changed! Force restart decoder.");
      return RK_DECODER_RESTART_RE_USE_CURRENT;
    }
  }
  return pendingScheme;
}

void RkVideoTrackDecoder::subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback*, const RkTrackDecoderConfig&,
                                                    const RkLowLevelDecoderConfigs& configs) {
  mediaCodecOutputData_ = configs.enableMediaCodecOutputData;
}

// Gives the same product as subSetPlaybackRate, for example 1.5 * 24 = 36, and 0 for decoders
// other than MediaCodec.
float RkVideoTrackDecoder::subGetOperateRate(const RkDecodingContext& ctx) {
  if (ctx.decoderType != RK_VIDEO_DECODER_MEDIACODEC) return 0.0f;
  const float rate = playbackRate_ * ctx.holder.extraInfos.frameRate;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "subGetOperateRate playRate:%f, frameRate:%f, finalOperateRate:%f.",
              playbackRate_, ctx.holder.extraInfos.frameRate, rate);
  return rate;
}
