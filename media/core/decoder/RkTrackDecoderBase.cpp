/*
 * Runs the decode loop of one track and leaves the codec work to sub... hooks that a subclass
 * overrides. Each getOneFrame call makes one step: apply a pending restart, read a packet unless
 * one is held or a drain is running, judge what the packet means for the decoder, decode, then
 * attach events to the frame. Stream parameters arrive in new_ and move to current_ when the
 * decoder is opened or updated for them, so a drain still runs under the old ones. Changes that
 * must not lose frames are done by pumping: the decoder is drained first, actAfterPump_ says what
 * follows, and the packet that caused it is sent again. start has to succeed before getOneFrame
 * does any work, and flush is needed to go on after the end of the stream.
 */
#include "media/core/decoder/RkTrackDecoderBase.h"

#include <cinttypes>
#include <limits>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/decoder/IRkTrackDecoderInterruptCallback.h"
#include "media/core/queues/IRkPacketRead.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

// Both limits are in microseconds (80 ms and 200 ms) and only trigger a warning; a slow step is
// not cut short.
constexpr int64_t kSlowDecodeUs = 80000;
constexpr int64_t kTrackDecoderBaseSlowReadUs = 200000;
constexpr int32_t kFrameCountLogInterval = 200;
constexpr int32_t kTrackDecoderBaseTryAgainLogInterval = 50;


// A packet that fails this test is a dummy packet: getOneFrame hands it to subDecodeOneDummyPacket
// instead of the decoder.
bool hasPayload(const RkPacket* packet) { return packet && packet->data && packet->size > 0; }

// These codes ask for the same decoder to be reopened, which processAfterDecode requests only
// while the error count is still tolerated.
bool needsReset(int code) {
  return code == RK_ERROR_DECODE_AUDIO_NEED_RESET || code == RK_ERROR_DECODE_VIDEO_NEED_RESET ||
         code == RK_ERROR_DECODE_NEED_RESET;
}

// These codes bypass the error count: outside a drain, the first one already moves on to the next
// decoder.
bool needsSwitch(int code) {
  return code == RK_ERROR_DECODE_AUDIO_NEED_SWITCH || code == RK_ERROR_DECODE_VIDEO_NEED_SWITCH;
}

}  // namespace

const char* rkPacketActionName(int32_t action) {
  switch (action) {
    case ACTION_NONE: return "ACTION_NONE";
    case ACTION_SKIP_ONLY: return "ACTION_SKIP_ONLY";
    case ACTION_SKIP_AND_USE_DUMMY: return "ACTION_SKIP_AND_USE_DUMMY";
    default: return "ACTION_UNKNOWN";
  }
}

// selector_ receives *this while the object is still being built, so no subclass override can be
// reached through it until construction is complete.
RkTrackDecoderBase::RkTrackDecoderBase(const std::string& name, int32_t mediaType,
                                       const rk_utils::RkCoreContext& context)
    : name_(name),
      coreContext_(context),
      mediaType_(mediaType),
      selector_(name, *this),
      startingQueue_(std::make_unique<RkStartingEventQueue>(name)),
      endingQueue_(std::make_unique<RkEndingEventQueue>(name)) {}

RkTrackDecoderBase::~RkTrackDecoderBase() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Destructor.");
  // The subclass is gone: its hooks cannot run any more, so release here
  // without them (each subclass releases its own state in its destructor).
  selector_.closeAndReleaseDecoder();
  current_.freeCodecParameters();
  new_.freeCodecParameters();
  currentPacket_.clear();
}

// Taken from current_, not from new_: whoever opens a decoder for new parameters has to run
// applyNewHolder first.
RkDecoderSelector::InitParams RkTrackDecoderBase::initParams() const {
  RkDecoderSelector::InitParams params;
  params.holder = current_;
  params.config = config_;
  params.referenceLevel = referenceLevel_;
  params.events = events_;
  return params;
}

// ---------------------------------------------------------------------------
// Interface

int RkTrackDecoderBase::start(IRkPacketRead* reader, IRkTrackDecoderEventCallback* events,
                              IRkTrackDecoderInterruptCallback* interrupt, const RkTrackDecoderConfig& config) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Start.");
  // Both checks come before any member is written, so a refused start leaves a running decoder's
  // reader, callbacks and config as they were.
  if (!reader) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Start failed, pPktReadCb is null.");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (inited_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Start failed, already started.");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  reader_ = reader;
  events_ = events;
  interrupt_ = interrupt;
  config_ = config;
  inited_ = true;
  subStart(config_);
  return RK_OK;
}

int RkTrackDecoderBase::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Flush.");
  // Ends a running drain and forgets a packet held for resending, so the next getOneFrame reads a
  // new one.
  pumping_ = false;
  sendPacketAgain_ = false;
  actAfterPump_ = 0;
  // Without this, getOneFrame would keep returning EOF after the end of the stream had been
  // reached once.
  stoppedAtEnd_ = false;
  // Counts the decoder as having no frames to give, so with an empty packet buffer the next step
  // reads instead of asking the decoder first.
  decoderStarved_ = true;
  // Events not yet stored live outside the queues, so clearing the queues alone would let them
  // reach a frame after the flush.
  pendingStarting_.reset();
  pendingEnding_.reset();
  clearEventQueues();
  subFlush();
  return RK_OK;
}

void RkTrackDecoderBase::releaseAll() {
  // The decoder goes before the parameters and the packet. The destructor keeps the same order but
  // leaves out subStop, which can only reach the subclass from here.
  selector_.closeAndReleaseDecoder();
  current_.freeCodecParameters();
  new_.freeCodecParameters();
  currentPacket_.clear();
  subStop();
}

int RkTrackDecoderBase::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Stop, bInited:%s.", rkLogBool(inited_));
  releaseAll();
  inited_ = false;
  return RK_OK;
}

int RkTrackDecoderBase::setPlaybackRate(float rate, int rateId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set playback rate:%f, id:%d.", rate, rateId);
  subSetPlaybackRate(context(), rate, rateId, config_.bEnableMediaCodecOperateRate);
  return RK_OK;
}

int RkTrackDecoderBase::setAudioOutputReferenceLevel(int level) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set audio output reference level:%d.", level);
  // The level is kept even when there is no decoder, because initParams passes it to the next one
  // that is opened. That is why a missing decoder gives a warning and still RK_OK.
  referenceLevel_ = level;
  if (IRkDecoder* decoder = selector_.decoder()) {
    RkDecoderParameterValue value;
    value.intValue = level;
    decoder->setParameter(RK_DECODER_PARAM_AUDIO_REFERENCE_LEVEL, value);
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Set audio output reference level falied, decoder not init.");
  }
  return RK_OK;
}

int RkTrackDecoderBase::renderFrame(RkFrame* frame, bool render) {
  if (!inited_) return RK_ERROR_GENERAL_INVALID_STATE;
  return subRenderFrame(context(), decoderClear_, config_.surface, frame, render);
}

static const char* trackDecoderBaseSurfaceTypeName(int type) {
  switch (type) {
    case 0: return "Unspecified";
    case 1: return "TextureView";
    case 2: return "SurfaceView";
    default: return "Unknown";
  }
}

int RkTrackDecoderBase::setMediaCodecSurface(void* surface, int surfaceType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Set MediaCodec surface:%p, type:%s, need to reset:%s.", surface,
              trackDecoderBaseSurfaceTypeName(surfaceType),
              rkLogBool(config_.releaseMediaCodecWhenSetVideoSurface));
  config_.surface = surface;
  config_.surfaceType = surfaceType;
  // The hook gets pendingRestartScheme_ by reference and may request a restart, which the next
  // processBeforeReadPacket picks up.
  subSetMediaCodecSurface(context(), surface, surfaceType, config_, pendingRestartScheme_);
  // With this option the old decoder is released now rather than at the next getOneFrame, but only
  // if a restart is pending that will replace it.
  if (config_.releaseMediaCodecWhenSetVideoSurface && pendingRestartScheme_ != RK_DECODER_RESTART_NONE &&
      selector_.decoder())
    selector_.closeAndReleaseDecoder();
  return RK_OK;
}

int RkTrackDecoderBase::skipCurrentGOP() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Skip current GOP.");
  subSkipCurrentGOP();
  return RK_OK;
}

bool RkTrackDecoderBase::bDecoderSupportWithResolution(int width, int height) {
  return selector_.bDecoderSupportWithResolution(current_, config_, width, height);
}

// ---------------------------------------------------------------------------
// The loop

int RkTrackDecoderBase::getOneFrame(RkFrameWrapper* out) {
  // One call makes one step, and RK_ERROR_GENERAL_TRY_AGAIN means the caller should simply call
  // again. RK_OK does not promise a frame: the end of a drain can deliver an ending event alone.
  if (!inited_) return RK_ERROR_GENERAL_INVALID_STATE;
  if (stoppedAtEnd_) return RK_ERROR_GENERAL_EOF;
  int result = processBeforeReadPacket();
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Process before read packet failed:%d.", result);
    // An interrupt seen here is reported as TRY_AGAIN; one that comes from reading a packet is
    // passed on unchanged.
    return result == RK_ERROR_GENERAL_USER_INTERRUPT ? RK_ERROR_GENERAL_TRY_AGAIN : result;
  }
  // While draining, nothing is read, and a held packet is still in currentPacket_. A held packet
  // also skips readNextPacket's judgement, so the change that started a drain does not start
  // another when the packet is sent again.
  if (!pumping_ && !sendPacketAgain_) {
    result = readNextPacket();
    if (result != RK_OK) return result;
  }
  // Cleared before decoding so that only this step can ask for another round; left set, the same
  // packet would be fed again without end.
  sendPacketAgain_ = false;
  // A null wrapper means a drain step: the decoder gets no input and is only asked for its
  // remaining frames.
  RkPacketWrapper* wrapper = pumping_ ? nullptr : &currentPacket_;
  // With receiveFirst_ an empty wrapper is expected, because readNextPacket may have skipped the
  // read to ask the decoder for a frame.
  if (wrapper && (!wrapper->packet || wrapper->packet->mediaType != mediaType_) && !receiveFirst_) {
    wrapper->clear();
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }

  const uint64_t startUs = rkGetTickCountUs();
  RkPacket* packet = wrapper ? wrapper->packet : nullptr;
  if (packet && !hasPayload(packet))
    result = subDecodeOneDummyPacket(current_, packet, out);
  else
    result = decodeOnePacket(wrapper, out);
  const int64_t costUs = static_cast<int64_t>(rkGetTickCountUs() - startUs);
  out->decodeCostUs = costUs;
  if (costUs > kSlowDecodeUs) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Decode cost beyond %lld, cost:%lld, pts:%lld.",
                rkLogInt64(kSlowDecodeUs),
                rkLogInt64(costUs), rkLogInt64(out->frame ? out->frame->pts : RK_NOPTS));
  }
  out->readCostUs = wrapper ? wrapper->readCostUs : 0;
  // Packets skipped while waiting for a key frame are reported with the next
  // frame, not lost with a step that produced none.
  if (out->frame) {
    out->decoderDropFrameCount = skippedFrames_;
    skippedFrames_ = 0;
  }
  // A packet that is fed again keeps its events for the step that takes it.
  if (!sendPacketAgain_) {
    // This must come before processAfterDecode, so that a frame can find the entry of the packet
    // fed in this same step. In a drain step there is no packet, so a pending ending event is
    // stored to wait for the end of the drain, while a starting event stays pending for the packet
    // that follows.
    rkPushPendingEvents(*startingQueue_, *endingQueue_, packet ? packet->pts : RK_NOPTS, pendingStarting_,
                        pendingEnding_);
  }
  result = processAfterDecode(result, out);
  // Checked after processAfterDecode, which can set sendPacketAgain_ when a drain ends. During a
  // drain the packet is kept too, since it may have to be sent afterwards.
  if (!sendPacketAgain_ && !pumping_) currentPacket_.clear();
  return result;
}

int RkTrackDecoderBase::processBeforeReadPacket() {
  if (interrupt_ && interrupt_->isInterrupted()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Process before read packet, user interrupt.");
    return RK_ERROR_GENERAL_USER_INTERRUPT;
  }
  // The hook makes the final choice of scheme; the pending one is only its input.
  const int32_t scheme = subGetDecoderRestartScheme(context(), config_, pendingRestartScheme_);
  // Without current parameters there is nothing to reopen, and a switch to the next decoder is
  // done by tryToSwitchDecoder, so in these cases the request is dropped.
  if (!current_.codecParameters || scheme == RK_DECODER_RESTART_NONE || scheme == RK_DECODER_RESTART_TRY_NEXT) {
    pendingRestartScheme_ = RK_DECODER_RESTART_NONE;
    return RK_OK;
  }
  const int result = selector_.applyRestartScheme(scheme, initParams());
  // The pending scheme is left set on failure, so the hook sees it again at the next call.
  if (result != RK_OK) return result;
  decoderClear_ = true;
  subDealWithDecoderRestartScheme(scheme);
  pendingRestartScheme_ = RK_DECODER_RESTART_NONE;
  return RK_OK;
}

int RkTrackDecoderBase::readNextPacket() {
  currentPacket_.clear();
  // Nothing is buffered, but the decoder may still hold frames, so it is asked before a packet is
  // read. Once it answers TRY_AGAIN, decodeOnePacket sets decoderStarved_ and the next call reads;
  // feeding the decoder clears that flag again.
  if (config_.enableMultiReceiveFrames && selector_.decoder() && subGetBufferedPacketCount(reader_) < 1) {
    if (!decoderStarved_) {
      receiveFirst_ = true;
      return RK_OK;
    }
    receiveFirst_ = false;
  }
  const uint64_t startUs = rkGetTickCountUs();
  int result = subReadPacket(reader_, currentPacket_);
  const int64_t costUs = static_cast<int64_t>(rkGetTickCountUs() - startUs);
  if (costUs > kTrackDecoderBaseSlowReadUs)
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "Read packet cost beyond %lld, cost:%lld.",
                rkLogInt64(kTrackDecoderBaseSlowReadUs), rkLogInt64(costUs));
  if (result != RK_OK) {
    if (result == RK_ERROR_GENERAL_TRY_AGAIN)
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Read packet return TRY_AGAIN.");
    else if (result == RK_ERROR_GENERAL_USER_INTERRUPT)
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Read packet return STOPPED.");
    else
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Read packet return error:%d.", result);
    return result;
  }
  uint32_t decodeAction = 0;
  uint32_t actAfterPump = 0;
  judgeActionBeforeDecode(decodeAction, actAfterPump);
  // Kept in a member because the drain can take many getOneFrame calls; processAfterPumpFrames
  // uses it at the end.
  actAfterPump_ = actAfterPump;
  result = processBeforeDecode(decodeAction, currentPacket_);
  if (result != RK_OK) return result;
  // Updated only after the judgement, which compares this packet with the one before. A wrapper
  // that carries events but no packet has returned above and does not count.
  lastPacketWasDummy_ = currentPacket_.packet && !hasPayload(currentPacket_.packet);
  return RK_OK;
}

void RkTrackDecoderBase::judgeActionBeforeDecode(uint32_t& decodeAction, uint32_t& actAfterPump) {
  decodeAction = 0;
  actAfterPump = 0;
  RkPacketWrapper& wrapper = currentPacket_;
  // The end of the stream drains the decoder and then stops; other endings drain it and then
  // flush, so that decoding can go on with what follows.
  if (wrapper.endingEvent.typeFlags != 0) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got endingEvent, %s.", wrapper.endingEvent.toString().c_str());
    if (wrapper.endingEvent.typeFlags & RkAVDataEndingEvent::EOS) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got EOS, decodeAction: PUMP_DECODER.");
      decodeAction = RK_DECODE_ACTION_PUMP_DECODER;
      actAfterPump = RK_ACT_AFTER_PUMP_STOP_DECODER;
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got other endingEvent, decodeAction: PUMP_DECODER.");
      decodeAction = RK_DECODE_ACTION_PUMP_DECODER;
      actAfterPump = RK_ACT_AFTER_PUMP_FLUSH_DECODER;
    }
    pendingEnding_.merge(wrapper.endingEvent);
  }
  if (const RkCodecParametersWrapper* params = wrapper.codecParams) {
    // The extra infos are set before the hook runs, so it finds them in the new_ it is given; the
    // DRM manager is filled in only after it.
    new_.extraInfos = params->extraInfos;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Got new codec extra infos, (rate:%f|rotation:%d|lowerPts:%lld|upperPts:%lld|codecParamsId:%d).",
                new_.extraInfos.playingRate, new_.extraInfos.rotation,
                rkLogInt64(new_.extraInfos.lowerBoundPtsUs),
                rkLogInt64(new_.extraInfos.upperBoundPtsUs), new_.extraInfos.codecParamsId);
    subDealWithGotNewCodecParameters(*params, new_);
    new_.drmManager = params->drmManager;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got new drmMgr:%p.", static_cast<void*>(new_.drmManager.get()));
  }
  if (wrapper.startingEvent.typeFlags != 0) {
    const RkLogLevel level = wrapper.startingEvent.containsOnlyMetadata() ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO;
    if (rkCoreLogEnabled(level))
      RK_CORE_LOG(level, tag(), "Got startingEvent, %s.", wrapper.startingEvent.toString().c_str());
    // Merged rather than assigned, since starting events can arrive without a packet and gather
    // until one comes.
    pendingStarting_.merge(wrapper.startingEvent);
  }
  // Parameters that arrive without a packet stay in new_ and are judged with the next packet.
  if (wrapper.packet) judgeActionBeforeDecodeForDataPacket(decodeAction, actAfterPump);
}

void RkTrackDecoderBase::judgeActionBeforeDecodeForDataPacket(uint32_t& decodeAction, uint32_t& actAfterPump) {
  const uint32_t flags = pendingStarting_.typeFlags;
  // The discontinuity is used up here: the copy in flags serves this judgement, while the other
  // flags stay pending for the frame.
  pendingStarting_.typeFlags &= ~static_cast<uint32_t>(RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  const bool continuous = (flags & RkAVDataStartingEvent::PTS_DISCONTINUOUS) == 0;
  // Without new parameters everything counts as unchanged, so a discontinuity then leads to a
  // flush and not a restart.
  bool same = true;
  bool otherSame = true;
  if (new_.codecParameters) {
    same = subJudgeNewDecParamsSameWithCurParams(current_.codecParameters, new_.codecParameters);
    otherSame = subJudgeNewDecOtherInfosSameWithCurOtherInfos(current_.drmManager.get(), current_.extraInfos,
                                                              new_.drmManager.get(), new_.extraInfos);
  }
  if (flags & RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA) new_.hdrType = kRkHdrTypeVivid;
  const int32_t currentType = selector_.currentType();
  // Only MediaCodec can be configured to take changed parameters without being reopened; other
  // decoder types are restarted.
  const bool resetOnParamsChange =
      currentType == RK_VIDEO_DECODER_MEDIACODEC ? config_.bResetDecoderOnParameterChange : true;
  if (new_.codecParameters && !current_.codecParameters) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "First start decoder, decodeAction: START_DECODER.");
    decodeAction |= RK_DECODE_ACTION_START_DECODER;
  } else if (current_.codecParameters) {
    judgeActionFromContentAndCodecParams(same, otherSame, continuous, resetOnParamsChange, decodeAction, actAfterPump);
    if (!same) subJudgeActionOnParamsChanged(new_.hdrType, currentType, decodeAction, actAfterPump);
  }
  if (flags & RkAVDataStartingEvent::DEF_SWITCH_POINT) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Deal with DEF_SWITCH_POINT, original decodeAction:%d, actAfterPumpFrames:%d.",
                static_cast<int>(decodeAction), static_cast<int>(actAfterPump));
    // A start or restart already gives an empty decoder. Otherwise the old frames are drained, the
    // decoder is flushed, and this packet is sent afterwards.
    if (!(decodeAction & (RK_DECODE_ACTION_START_DECODER | RK_DECODE_ACTION_RESTART_DECODER))) {
      decodeAction |= RK_DECODE_ACTION_PUMP_DECODER;
      actAfterPump |= RK_ACT_AFTER_PUMP_RESEND_PACKET | RK_ACT_AFTER_PUMP_FLUSH_DECODER;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with DEF_SWITCH_POINT, new decodeAction:%d, actAfterPumpFrames:%d.",
                static_cast<int>(decodeAction), static_cast<int>(actAfterPump));
  }
  // A discontinuous packet needs no check here, because with current parameters it has already led
  // to a flush or a restart.
  if (continuous) {
    const bool payload = hasPayload(currentPacket_.packet);
    if (lastPacketWasDummy_ && payload) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Dummy packet changed to normal packet.");
    } else if (!lastPacketWasDummy_ && !payload) {
      // Frames of the normal packets may still be inside the decoder and have to come out before
      // the dummy one. The way back needs no drain, as the decoder was drained and flushed when
      // the dummies began.
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Normal packet changed to dummy packet, decodeAction: PUMP_DECODER.");
      decodeAction |= RK_DECODE_ACTION_PUMP_DECODER;
      actAfterPump |= RK_ACT_AFTER_PUMP_RESEND_PACKET | RK_ACT_AFTER_PUMP_FLUSH_DECODER;
    }
  }
  // When a decoder is opened, new_ has to move to current_ now, since processBeforeDecode opens
  // from current_. When a drain comes first, new_ is left alone, because the frames still to come
  // are checked against the bounds in current_. Otherwise the light values are taken over and new_
  // is emptied, so its parameters are not compared again.
  if (decodeAction & (RK_DECODE_ACTION_START_DECODER | RK_DECODE_ACTION_RESTART_DECODER)) {
    applyNewHolder();
  } else if (!(decodeAction & RK_DECODE_ACTION_PUMP_DECODER)) {
    current_.extraInfos = new_.extraInfos;
    current_.hdrType = new_.hdrType;
    new_.freeCodecParameters();
    new_.drmManager.reset();
  }
}

// Chooses between four outcomes for a running stream. Same and continuous: nothing. Same but
// discontinuous: flush. Changed and continuous: drain, then restart or update, then send the
// packet. Changed and discontinuous: restart at once, dropping whatever the old decoder still
// holds.
void RkTrackDecoderBase::judgeActionFromContentAndCodecParams(bool same, bool otherSame, bool continuous,
                                                              bool resetOnParamsChange, uint32_t& decodeAction,
                                                              uint32_t& actAfterPump) {
  if (same && otherSame) {
    if (!continuous) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Params same, content discontinuous, decodeAction: FLUSH_DECODER.");
      decodeAction |= RK_DECODE_ACTION_FLUSH_DECODER;
    }
    return;
  }
  if (continuous) {
    decodeAction |= RK_DECODE_ACTION_PUMP_DECODER;
    actAfterPump |= RK_ACT_AFTER_PUMP_RESEND_PACKET;
    // Updating in place is possible only if the codec parameters alone differ; a change in the DRM
    // manager or the extra infos that the hook reports as different forces a restart.
    if (resetOnParamsChange || !otherSame)
      actAfterPump |= RK_ACT_AFTER_PUMP_RESTART_DECODER;
    else
      actAfterPump |= RK_ACT_AFTER_PUMP_SET_PARAMS | RK_ACT_AFTER_PUMP_FLUSH_DECODER;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Params changed, content continuous, decodeAction: PUMP_DECODER, resetDecoderOnParameterChange:%s.",
                rkLogBool(resetOnParamsChange));
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Params changed, content discontinuous, decodeAction: RESTART_DECODER.");
    decodeAction |= RK_DECODE_ACTION_RESTART_DECODER;
  }
}

// Makes the new parameters current. How the codec parameters themselves pass from new_ to current_
// is up to subApplyDecParams, which already finds the new extra infos in current_.
void RkTrackDecoderBase::applyNewHolder() {
  current_.extraInfos = new_.extraInfos;
  subApplyDecParams(current_, new_);
  applyDrmManager();
  current_.hdrType = new_.hdrType;
}

void RkTrackDecoderBase::applyDrmManager() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Apply new drm manager, cur:%p, new:%p.",
              static_cast<void*>(current_.drmManager.get()), static_cast<void*>(new_.drmManager.get()));
  // Replaces the current manager even when the new one is null, so current_ does not keep a
  // manager that the new parameters came without.
  current_.drmManager = std::move(new_.drmManager);
  new_.drmManager.reset();
}

// Reaches only events that are already stored. Pending ones survive, which is how a starting event
// gets past the flush at the end of a drain and is stored when its packet is sent.
void RkTrackDecoderBase::clearEventQueues() {
  startingQueue_->clear();
  endingQueue_->clear();
}

// Stored events go together with the decoder's content: the frames they were meant for will not
// come out, and they would otherwise end up on later, unrelated frames.
void RkTrackDecoderBase::flushDecoderAndClear() {
  if (IRkDecoder* decoder = selector_.decoder()) decoder->flush();
  decoderClear_ = true;
  clearEventQueues();
  subOnDecoderCleared();
}

int RkTrackDecoderBase::processBeforeDecode(uint32_t decodeAction, RkPacketWrapper& wrapper) {
  bool needInit = false;
  if (decodeAction & RK_DECODE_ACTION_START_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with decodeAction: START_DECODER, decoder:%p.",
                static_cast<void*>(selector_.decoder()));
    needInit = true;
  }
  if (decodeAction & RK_DECODE_ACTION_RESTART_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with decodeAction: RESTART_DECODER, decoder:%p.",
                static_cast<void*>(selector_.decoder()));
    // The old decoder is released before the common init step below opens its replacement.
    selector_.closeAndReleaseDecoder();
    needInit = true;
  }
  if (decodeAction & RK_DECODE_ACTION_FLUSH_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with decodeAction: FLUSH_DECODER, decoder:%p.",
                static_cast<void*>(selector_.decoder()));
    flushDecoderAndClear();
  }
  if (decodeAction & RK_DECODE_ACTION_PUMP_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with decodeAction: PUMP_DECODER, decoder:%p.",
                static_cast<void*>(selector_.decoder()));
    // Only marks the drain. If the wrapper has a packet, the same getOneFrame call makes the first
    // drain step; otherwise the next call does.
    pumping_ = true;
  }
  if (needInit) {
    clearEventQueues();
    // The strategy depends on the stream, so it is rebuilt from current_, which the judgement has
    // already updated through applyNewHolder.
    selector_.rebuildStrategy(current_, config_);
    const int result = selector_.initDecoderFromStrategy(initParams());
    if (result != RK_OK) return result;
    decoderClear_ = true;
    subOnDecoderCleared();
  }
  // A wrapper with events alone has done its work by now, so the caller is asked to come again for
  // a packet.
  return wrapper.packet ? RK_OK : RK_ERROR_GENERAL_TRY_AGAIN;
}

int RkTrackDecoderBase::decodeOnePacket(RkPacketWrapper* wrapper, RkFrameWrapper* out) {
  RkPacket* packet = wrapper ? wrapper->packet : nullptr;
  // The hook decides whether the packet reaches the decoder, is replaced by a dummy frame or is
  // skipped. In a drain step the packet is null.
  const int32_t action = subJudgePacketAction(context(), decoderClear_, sendPacketAgain_, packet, interrupt_);
  if (action == ACTION_NONE) {
    // One packet can yield several frames, so the decoder is asked for one before more is fed. Say
    // A was fed and B has been read: if a frame comes out, B is held and fed at the next call; if
    // the answer is TRY_AGAIN, B is fed right away.
    if (receiveFirst_) {
      receiveFirst_ = false;
      const int received = subReceiveOneFrame(selector_.decoder(), out);
      if (received == RK_ERROR_GENERAL_TRY_AGAIN) decoderStarved_ = true;
      if (received != RK_ERROR_GENERAL_TRY_AGAIN || !packet) {
        // The packet (when there is one) waits for the next call; without
        // one the next call reads again.
        if (packet) sendPacketAgain_ = true;
        return received;
      }
    }
    const int result = subDecodeOneNormalPacket(context(), packet, out, skippedFrames_, sendPacketAgain_,
                                                decoderClear_);
    decoderStarved_ = false;
    // Asks for a receive before the next packet. During a drain there is no next packet to put
    // off, so the flag stays off.
    receiveFirst_ = config_.enableMultiReceiveFrames && !pumping_;
    return result;
  }
  if (action == ACTION_SKIP_AND_USE_DUMMY && packet)
    return subMakeDummyFrame(current_, packet->pts, packet->dts, packet->duration, out);
  return RK_ERROR_GENERAL_TRY_AGAIN;
}

int RkTrackDecoderBase::processAfterDecode(int result, RkFrameWrapper* out) {
  // EOF has a meaning only in a drain, where it says the last frame is out. Everything left in the
  // ending queue is then due, including events stored without a pts.
  if (result == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode reach EOF, pumping:%s.", rkLogBool(pumping_));
    if (!pumping_) return RK_ERROR_GENERAL_TRY_AGAIN;
    pumping_ = false;
    out->endingEvent.merge(endingQueue_->pop(std::numeric_limits<int64_t>::max()));
    return processAfterPumpFrames(out);
  }
  if (result == RK_OK) {
    errorCount_ = 0;
    // A frame outside the bounds is not delivered and its events stay stored. An event under 40000
    // whose frame is skipped goes out with the next delivered frame, for instance the one at
    // 80000.
    if (out->frame && subShouldSkipFrame(selector_.decoder(), out->frame, current_.extraInfos.lowerBoundPtsUs,
                                         current_.extraInfos.upperBoundPtsUs)) {
      result = RK_ERROR_GENERAL_TRY_AGAIN;
    } else {
      const int64_t pts = out->frame ? out->frame->pts : RK_NOPTS;
      // If the step gave no frame, pts is RK_NOPTS and no entry is due, so the events go on
      // waiting.
      out->startingEvent.merge(startingQueue_->pop(pts));
      out->endingEvent.merge(endingQueue_->pop(pts));
      out->unscaledPtsUs = pts;
      subProcessDecodedFrame(out);
      if (out->frame) rkApplyEventSideDataConverters(out->startingEvent, out->frame);
    }
    ++frameCount_;
    totalDecodeCostUs_ += out->decodeCostUs;
    if (frameCount_ % kFrameCountLogInterval == 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Frame count:%d, total cost:%lld, average cost:%lld.", frameCount_,
                  rkLogInt64(totalDecodeCostUs_),
                  rkLogInt64(totalDecodeCostUs_ / frameCount_));
    }
    tryAgainCount_ = 0;
    return result;
  }
  if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
    // The count is tested before it is raised: the first TRY_AGAIN is silent, the second logs
    // times:1, and the 51st logs times:50. Only a successful step sets it back.
    if (tryAgainCount_ == 1 || (tryAgainCount_ != 0 && tryAgainCount_ % kTrackDecoderBaseTryAgainLogInterval == 0))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode one packet return TRY_AGAIN, times:%d.", tryAgainCount_);
    ++tryAgainCount_;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  // Counts failures since the last success or decoder switch, so scattered errors between good
  // steps do not add up.
  ++errorCount_;
  const bool reset = needsReset(result);
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(),
              "Decode one packet failed:%d, count:%d, pumping:%s, sendPacketAgain:%s, needToReset:%s.", result,
              errorCount_, rkLogBool(pumping_), rkLogBool(sendPacketAgain_),
              rkLogBool(reset));
  // A failed drain is finished like a complete one, so the ending events still go out and the
  // planned restart, flush or stop is carried out.
  if (pumping_) {
    pumping_ = false;
    out->endingEvent.merge(endingQueue_->pop(std::numeric_limits<int64_t>::max()));
    return processAfterPumpFrames(out);
  }
  if (needsSwitch(result)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Try to switch decoder immediately.");
    return tryToSwitchDecoder(result);
  }
  // With a limit of 3, the first two errors in a row are tolerated and the third moves on to the
  // next decoder.
  if (errorCount_ < config_.decoderMaxToleratedErrorCount) {
    if (reset) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Need to force restart decoder.");
      // The restart is not done here; processBeforeReadPacket carries it out at the start of the
      // next call.
      pendingRestartScheme_ = RK_DECODER_RESTART_RE_USE_CURRENT;
    }
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  return tryToSwitchDecoder(result);
}

int RkTrackDecoderBase::tryToSwitchDecoder(int error) {
  // With no decoders to choose from, the caller gets the original error.
  if (selector_.strategyList().empty()) return error;
  // The next decoder starts with its full error allowance, and the packet that failed is not sent
  // to it again.
  errorCount_ = 0;
  sendPacketAgain_ = false;
  const int result = selector_.switchToNextDecoder(error, initParams());
  // TRY_AGAIN is the answer that lets decoding go on with another decoder; any other result ends
  // the attempt and goes to the caller.
  if (result != RK_ERROR_GENERAL_TRY_AGAIN) return result;
  decoderClear_ = true;
  subDealWithDecoderRestartScheme(RK_DECODER_RESTART_TRY_NEXT);
  return RK_ERROR_GENERAL_TRY_AGAIN;
}

// Carries out what was planned when the drain began, in a fixed order: the flush comes before new
// parameters are applied, so it still acts on the decoder under its old ones.
int RkTrackDecoderBase::processAfterPumpFrames(RkFrameWrapper* out) {
  if (actAfterPump_ & RK_ACT_AFTER_PUMP_RESEND_PACKET) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with actAfterPumpFrames: RESEND_PACKET.");
    // The packet that started the drain is still in currentPacket_, and the next getOneFrame feeds
    // it without reading.
    sendPacketAgain_ = true;
  }
  if (actAfterPump_ & RK_ACT_AFTER_PUMP_FLUSH_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with actAfterPumpFrames: FLUSH_DECODER.");
    flushDecoderAndClear();
  }
  if (actAfterPump_ & RK_ACT_AFTER_PUMP_SET_PARAMS) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with actAfterPumpFrames: SET_PARAMS.");
    applyNewHolder();
    if (IRkDecoder* decoder = selector_.decoder()) {
      RkDecoderParameterValue value;
      value.pointerValue = current_.codecParameters;
      decoder->setParameter(RK_DECODER_PARAM_CODEC_PARAMETERS, value);
    }
  }
  if (actAfterPump_ & RK_ACT_AFTER_PUMP_RESTART_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with actAfterPumpFrames: RESTART_DECODER.");
    clearEventQueues();
    // This has to come before the strategy and the init parameters, which are both built from
    // current_.
    applyNewHolder();
    selector_.closeAndReleaseDecoder();
    selector_.rebuildStrategy(current_, config_);
    const int result = selector_.initDecoderFromStrategy(initParams());
    if (result != RK_OK) {
      // Cleared on failure too, so that a later drain does not repeat these actions.
      actAfterPump_ = 0;
      return result;
    }
    decoderClear_ = true;
    subOnDecoderCleared();
  }
  if (actAfterPump_ & RK_ACT_AFTER_PUMP_STOP_DECODER) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Deal with actAfterPumpFrames: STOP_DECODER.");
    // The decoder is not closed here; from now on getOneFrame returns EOF until flush clears the
    // flag.
    stoppedAtEnd_ = true;
  }
  actAfterPump_ = 0;
  // An event without a frame still counts as a result, so the ending event of the stream reaches
  // the caller.
  if (!out->frame && out->startingEvent.typeFlags == 0 && out->endingEvent.typeFlags == 0)
    return RK_ERROR_GENERAL_TRY_AGAIN;
  return RK_OK;
}

// ---------------------------------------------------------------------------
// Neutral hooks

int RkTrackDecoderBase::subGetBufferedPacketCount(IRkPacketRead*) { return 0; }
// Decoding hooks that a subclass does not override report NOT_SUPPORTED, so a missing one shows up
// as an error to the caller of getOneFrame.
int RkTrackDecoderBase::subReadPacket(IRkPacketRead*, RkPacketWrapper&) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
int32_t RkTrackDecoderBase::subJudgePacketAction(const RkDecodingContext&, bool&, bool&, RkPacket*,
                                                 IRkTrackDecoderInterruptCallback*) {
  // With this answer decodeOnePacket returns TRY_AGAIN and feeds nothing to the decoder.
  return ACTION_SKIP_ONLY;
}
int RkTrackDecoderBase::subReceiveOneFrame(IRkDecoder*, RkFrameWrapper*) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
int RkTrackDecoderBase::subDecodeOneNormalPacket(const RkDecodingContext&, RkPacket*, RkFrameWrapper*, int32_t&,
                                                 bool&, bool&) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
int RkTrackDecoderBase::subDecodeOneDummyPacket(const RkDecCodecParamsHolder&, RkPacket*, RkFrameWrapper*) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
int RkTrackDecoderBase::subMakeDummyFrame(const RkDecCodecParamsHolder&, int64_t, int64_t, int64_t,
                                          RkFrameWrapper*) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
void RkTrackDecoderBase::subStart(const RkTrackDecoderConfig&) {}
void RkTrackDecoderBase::subFlush() {}
void RkTrackDecoderBase::subStop() {}
void RkTrackDecoderBase::subSetPlaybackRate(const RkDecodingContext&, float, int, bool) {}
int RkTrackDecoderBase::subRenderFrame(const RkDecodingContext&, bool, void*, RkFrame*, bool) {
  return RK_ERROR_GENERAL_NOT_SUPPORTED;
}
void RkTrackDecoderBase::subSetMediaCodecSurface(const RkDecodingContext&, void*, int, const RkTrackDecoderConfig&,
                                                 int32_t&) {}
void RkTrackDecoderBase::subSkipCurrentGOP() {}
std::vector<int32_t> RkTrackDecoderBase::subGetConfigDecoderTypeList(const RkTrackDecoderConfig&) { return {}; }
int32_t RkTrackDecoderBase::subGetNoDecoderError() { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
void RkTrackDecoderBase::subDealWithGotNewCodecParameters(const RkCodecParametersWrapper&, RkDecCodecParamsHolder&) {}
// Answering false treats all new parameters as a change, which costs a restart but never keeps a
// decoder on outdated ones.
bool RkTrackDecoderBase::subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters*, const RkCodecParameters*) {
  return false;
}
bool RkTrackDecoderBase::subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager*, const ExtraInfos&,
                                                                       const RkDrmManager*, const ExtraInfos&) {
  return false;
}
void RkTrackDecoderBase::subOnDecoderCleared() {}
bool RkTrackDecoderBase::subShouldSkipFrame(IRkDecoder*, RkFrame*, int64_t, int64_t) { return false; }
void RkTrackDecoderBase::subProcessDecodedFrame(RkFrameWrapper*) {}
void RkTrackDecoderBase::subDealWithDecoderRestartScheme(int32_t) {}
// A subclass that decodes has to set the current codecParameters here; while they stay null, each
// packet judged with new parameters looks like a first start.
void RkTrackDecoderBase::subApplyDecParams(RkDecCodecParamsHolder&, RkDecCodecParamsHolder&) {}
RkLowLevelDecoderConfigs RkTrackDecoderBase::subGetLowLevelDecoderConfigs(int32_t, const RkDecCodecParamsHolder&,
                                                                          const RkTrackDecoderConfig&) {
  return {};
}
// NONE also cancels a pending request, because processBeforeReadPacket then resets
// pendingRestartScheme_.
int32_t RkTrackDecoderBase::subGetDecoderRestartScheme(const RkDecodingContext&, const RkTrackDecoderConfig&, int32_t) {
  return RK_DECODER_RESTART_NONE;
}
void RkTrackDecoderBase::subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback*, const RkTrackDecoderConfig&,
                                                   const RkLowLevelDecoderConfigs&) {}
float RkTrackDecoderBase::subGetOperateRate(const RkDecodingContext&) { return 0.0f; }
void RkTrackDecoderBase::subJudgeActionOnParamsChanged(int32_t, int32_t, uint32_t&, uint32_t&) {}
