/*
 * Supplies the audio steps of a track decoder on top of RkTrackDecoderBase. A normal packet is
 * decrypted if a DRM manager is present, sent to the low-level decoder, and one frame is asked for
 * in the same call; a dummy packet becomes a generated frame of the same duration. New codec
 * parameters are stored in a holder, compared with the current ones, applied, and turned into the
 * low-level decoder's configuration. Between calls it keeps two counters that thin out the
 * try-again logs and the last pass-through state.
 */
#include "media/core/decoder/RkAudioTrackDecoder.h"

#include <limits>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/drm/RkDrmManager.h"
#include "media/core/queues/IRkPacketRead.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// These defaults fill in for parameters that are absent or unset when a frame has to be generated.
constexpr int32_t kDefaultSampleRate = 44100;
constexpr int32_t kDefaultChannels = 2;
constexpr uint64_t kDefaultChannelLayout = 3;  // front left and right
// A message is logged at counts 0, 50, 100 and so on, so a decoder that keeps answering try again
// does not flood the log.
constexpr int32_t kAudioTrackDecoderTryAgainLogInterval = 50;


// "(channels:%d|channelLayout:%lld|sampleRate:%d|codec:%s|fmt:%s|profile:%s)"; zeros without parameters.
std::string audioTrackDecoderParamsText(const RkCodecParameters* p) {
  // snprintf cuts a longer text to fit the buffer and still ends it with a null.
  char text[512];
  if (!p) {
    snprintf(text, sizeof(text), "(channels:0|channelLayout:0|sampleRate:0|codec:%s|fmt:%s|profile:%s)",
             getRkCodecIdName(-1), getRkSampleFormatName(-1), getRkProfileName(-1, RK_PROFILE_UNKNOWN));
  } else {
    snprintf(text, sizeof(text), "(channels:%d|channelLayout:%lld|sampleRate:%d|codec:%s|fmt:%s|profile:%s)",
             p->channels, static_cast<long long>(p->channelLayout), p->sampleRate, getRkCodecIdName(p->codecId),
             getRkSampleFormatName(p->format), getRkProfileName(p->codecId, p->profile));
  }
  return text;
}

}  // namespace

// Replaces the frame in out with a generated one lasting durationUs. For example, 20000 us at
// 44100 Hz gives 44100 * 20000 / 1000000 = 882 samples. On any result other than RK_OK, out->frame
// is null.
int rkMakeSilentAudioFrame(const RkDecCodecParamsHolder& holder, int64_t pts, int64_t dts, int64_t durationUs,
                           RkFrameWrapper* out) {
  // The old frame goes first, before the early returns, so a failed call cannot leave an outdated
  // frame behind.
  rkFrameRelease(out->frame);
  out->frame = nullptr;
  int32_t sampleRate = kDefaultSampleRate;
  int32_t channels = kDefaultChannels;
  uint64_t layout = kDefaultChannelLayout;
  int32_t format = RK_SAMPLE_FMT_S16;
  if (const RkCodecParameters* p = holder.codecParameters) {
    // Each field replaces its default only when it is set, so sampleRate stays above 0 and can be
    // divided by below. An unset format (-1) stays signed 16-bit.
    if (p->sampleRate > 0) sampleRate = p->sampleRate;
    if (p->channels > 0) channels = p->channels;
    if (p->channelLayout != 0) layout = p->channelLayout;
    if (p->format != -1) format = p->format;
  }
  // A duration of no sample makes no frame: the packet's events ride on the
  // next frame instead of an empty one.
  if (durationUs <= 0) return RK_ERROR_GENERAL_TRY_AGAIN;
  // Checks by division that the product below fits in 64 bits. At 44100 Hz the limit is about
  // 2.09e14 us.
  if (durationUs > std::numeric_limits<int64_t>::max() / sampleRate) return RK_ERROR_GENERAL_NO_MEMORY;
  const int64_t samples = static_cast<int64_t>(sampleRate) * durationUs / 1000000;
  // The division rounds down, so a very short duration can still give no sample: 20 us at 44100 Hz
  // is 882000 / 1000000 = 0.
  if (samples <= 0) return RK_ERROR_GENERAL_TRY_AGAIN;
  // The allocator takes a 32-bit sample count, so a larger one is refused before the cast can cut
  // it.
  if (samples > std::numeric_limits<int32_t>::max()) return RK_ERROR_GENERAL_NO_MEMORY;
  RkFrame* frame = rkFrameAllocAudio(format, static_cast<int32_t>(samples), channels);
  if (!frame) return RK_ERROR_GENERAL_NO_MEMORY;
  frame->channelLayout = layout;
  frame->sampleRate = sampleRate;
  frame->pts = pts;
  frame->dts = dts;
  // Keeps the duration asked for, not the one the rounded sample count would give.
  frame->duration = durationUs;
  out->frame = frame;
  return RK_OK;
}

RkAudioTrackDecoder::RkAudioTrackDecoder(const std::string& name, const rk_utils::RkCoreContext& context)
    : RkTrackDecoderBase(name, RK_MEDIA_TYPE_AUDIO, context) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Constructor.");
}

RkAudioTrackDecoder::~RkAudioTrackDecoder() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Destructor."); }

void RkAudioTrackDecoder::onAudioPassThroughStateChanged(bool bPlugin) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "onAudioPassThroughStateChanged bPlugin:%d.", bPlugin ? 1 : 0);
}

// Without a reader the count is 0, the same as for an empty queue.
int RkAudioTrackDecoder::subGetBufferedPacketCount(IRkPacketRead* reader) {
  return reader ? reader->getAudioPacketCnt() : 0;
}

int RkAudioTrackDecoder::subReadPacket(IRkPacketRead* reader, RkPacketWrapper& wrapper) {
  return reader ? reader->readAudioPacket(wrapper) : RK_ERROR_GENERAL_INVALID_ARG;
}

// Audio asks for no special action on any packet. Both flags keep the values the caller gave them.
int32_t RkAudioTrackDecoder::subJudgePacketAction(const RkDecodingContext&, bool&, bool&, RkPacket*,
                                                  IRkTrackDecoderInterruptCallback*) {
  return ACTION_NONE;
}

// Takes a frame without sending anything. A missing decoder reads as try again, not as a failure.
int RkAudioTrackDecoder::subReceiveOneFrame(IRkDecoder* decoder, RkFrameWrapper* out) {
  return decoder ? decoder->receiveOneFrame(&out->frame) : RK_ERROR_GENERAL_TRY_AGAIN;
}

// decoderClear turns false once a packet has been handed to the decoder, even if the decoder
// refused it. A null packet, a missing decoder or a failed decryption leaves it as it was.
int RkAudioTrackDecoder::subDecodeOneNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                                                  int32_t&, bool& sendAgain, bool& decoderClear) {
  bool packetSent = false;
  const int result = decodeOneAudioNormalPacket(ctx, packet, out, sendAgain, packetSent);
  if (packetSent) decoderClear = false;
  return result;
}

// Sends one packet, or null to drain, then asks for one frame. The result is that of the receive
// step unless an earlier step failed. A packet the decoder had no room for is therefore reported
// only through sendAgain, even when the call returns RK_OK with a frame.
int RkAudioTrackDecoder::decodeOneAudioNormalPacket(const RkDecodingContext& ctx, RkPacket* packet,
                                                    RkFrameWrapper* out, bool& sendAgain, bool& packetSent) {
  sendAgain = false;
  packetSent = false;
  if (!ctx.decoder) {
    // With no decoder there is nothing to drain, so a null packet ends the track, while a real
    // packet is an error.
    if (!packet) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode one audio normal packet return EOF.");
      return RK_ERROR_GENERAL_EOF;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Decode one audio normal packet return FAIL.");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RkPacket* decrypted = nullptr;
  if (ctx.holder.drmManager && packet) {
    const int result = ctx.holder.drmManager->decrypt(packet, &decrypted);
    if (result != RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Failed to decrypt one audio packet:%d.", result);
      return result;
    }
    // Only the local pointer changes. The caller still holds the encrypted packet, which is
    // decrypted again if it is passed in once more.
    packet = decrypted;
  }
  // Set before the send, so it records that a packet was offered, whatever the decoder answers.
  packetSent = packet != nullptr;
  const int sent = ctx.decoder->sendOnePacket(packet);
  // packet may point to the decrypted one, so it must not be used after this.
  rkPacketFree(&decrypted);
  if (sent == RK_OK) {
    sendTryAgainCount_ = 0;
  } else if (sent == RK_ERROR_GENERAL_TRY_AGAIN) {
    // The decoder wants its frames taken first. The code goes on to the receive step, which can
    // make room for the packet.
    sendAgain = true;
    if (sendTryAgainCount_ % kAudioTrackDecoderTryAgainLogInterval == 0)
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Send one audio packet return TRY_AGAIN, times:%d.", sendTryAgainCount_);
    ++sendTryAgainCount_;
  } else if (sent == RK_ERROR_GENERAL_EOF) {
    // The end of input is not returned here, because the decoder may still hold frames that the
    // receive step has to fetch.
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Send one audio packet return EOF.");
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Send one audio packet failed:%d.", sent);
    // A real send failure skips the receive step, so both sendAgain and out->frame stay as they
    // were.
    return sent;
  }
  const int received = ctx.decoder->receiveOneFrame(&out->frame);
  if (received == RK_OK) {
    // The receive counter is separate from the send counter and starts over with each frame, so
    // the logged number counts the tries since the last one.
    receiveTryAgainCount_ = 0;
  } else if (received == RK_ERROR_GENERAL_TRY_AGAIN) {
    if (receiveTryAgainCount_ % kAudioTrackDecoderTryAgainLogInterval == 0)
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Receive one audio frame return TRY_AGAIN, times:%d.",
                  receiveTryAgainCount_);
    ++receiveTryAgainCount_;
  } else if (received == RK_ERROR_GENERAL_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Receive one audio frame return EOF.");
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "Receive one audio frame failed:%d.", received);
  }
  return received;
}

// Uses only the packet's times and duration, never its data. A null packet means the input has
// ended.
int RkAudioTrackDecoder::subDecodeOneDummyPacket(const RkDecCodecParamsHolder& holder, RkPacket* packet,
                                                 RkFrameWrapper* out) {
  if (!packet) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Decode one audio dummy packet return EOF.");
    return RK_ERROR_GENERAL_EOF;
  }
  return rkMakeSilentAudioFrame(holder, packet->pts, packet->dts, packet->duration, out);
}

int RkAudioTrackDecoder::subMakeDummyFrame(const RkDecCodecParamsHolder& holder, int64_t pts, int64_t dts,
                                           int64_t duration, RkFrameWrapper* out) {
  return rkMakeSilentAudioFrame(holder, pts, dts, duration, out);
}

std::vector<int32_t> RkAudioTrackDecoder::subGetConfigDecoderTypeList(const RkTrackDecoderConfig& config) {
  return config.audioDecoderTypes;
}

int32_t RkAudioTrackDecoder::subGetNoDecoderError() { return RK_ERROR_PLAYER_CREATE_AUDIO_DECODER_FAILED; }

// Parameters without an audio part are ignored and the holder keeps what it has.
void RkAudioTrackDecoder::subDealWithGotNewCodecParameters(const RkCodecParametersWrapper& wrapper,
                                                           RkDecCodecParamsHolder& holder) {
  if (!wrapper.audioParams) return;
  // After this call only the log is left, so a false result merely skips the message.
  if (!holder.setCodecParameters(wrapper.audioParams)) return;
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Got new codec params, %s.",
                audioTrackDecoderParamsText(holder.codecParameters).c_str());
}

// Tells whether the decoder can keep its current parameters. No next parameters count as the same,
// since there is nothing to change to; next parameters without current ones count as a change.
// Only the fields compared here matter, so a field that should force a change has to be added to
// this list.
bool RkAudioTrackDecoder::subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters* current,
                                                                const RkCodecParameters* next) {
  if (!next) return true;
  bool same = false;
  if (current) {
    same = current->codecId == next->codecId && current->codecTag == next->codecTag &&
           current->format == next->format && current->profile == next->profile &&
           current->channelLayout == next->channelLayout && current->channels == next->channels &&
           current->sampleRate == next->sampleRate &&
           rkBufferEquals(current->extradata, current->extradataSize, next->extradata, next->extradataSize);
  }
  if (same) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "New codec params is the same with the current one.");
  } else if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Codec params changed! %s=>%s.", audioTrackDecoderParamsText(current).c_str(),
                audioTrackDecoderParamsText(next).c_str());
  }
  return same;
}

// Compares the DRM managers by address, not by content: another manager object counts as a change
// even if it is set up alike. The parameter ids must match as well.
bool RkAudioTrackDecoder::subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager* currentDrm,
                                                                        const ExtraInfos& currentInfos,
                                                                        const RkDrmManager* newDrm,
                                                                        const ExtraInfos& newInfos) {
  if (currentDrm == newDrm && currentInfos.codecParamsId == newInfos.codecParamsId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "New codec other infos are the same with the current ones.");
    return true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Codec other infos changed! (codecParamsId:%d|drmMgr:%p)=>(codecParamsId:%d|drmMgr:%p).",
              currentInfos.codecParamsId, static_cast<const void*>(currentDrm), newInfos.codecParamsId,
              static_cast<const void*>(newDrm));
  return false;
}

// Moves pending parameters from next to current. Afterwards next has none, so a second call
// without new parameters takes the reuse branch and keeps the current ones.
void RkAudioTrackDecoder::subApplyDecParams(RkDecCodecParamsHolder& current, RkDecCodecParamsHolder& next) {
  if (next.codecParameters) {
    current.setCodecParameters(next.codecParameters);
    // Must follow the set call, which still reads these parameters.
    next.freeCodecParameters();
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Apply new codec params, %s.",
                  audioTrackDecoderParamsText(current.codecParameters).c_str());
  } else if (current.codecParameters && rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "Reuse current codec params, %s.",
                audioTrackDecoderParamsText(current.codecParameters).c_str());
  }
}

RkLowLevelDecoderConfigs RkAudioTrackDecoder::subGetLowLevelDecoderConfigs(int32_t, const RkDecCodecParamsHolder& holder,
                                                                           const RkTrackDecoderConfig& config) {
  RkLowLevelDecoderConfigs configs;
  const RkCodecParameters* params = holder.codecParameters;
  // Missing or non-audio parameters give a default configuration, in which none of the fields
  // below are filled in.
  if (!params || params->mediaType != RK_MEDIA_TYPE_AUDIO) return configs;
  configs.codecParameters = holder.codecParameters;
  configs.drmType = holder.drmType();
  const RkDrmManager::CryptoInfo* crypto = holder.drmManager ? holder.drmManager->getCryptoInfo() : nullptr;
  // With DRM type 0 and an audio crypto object, the DRM manager decides about native decoding, and
  // only the answer 1 enables it. In every other case, including other DRM types, the track's own
  // setting decides and crypto keeps its default.
  if (holder.drmManager && holder.drmManager->getDrmType() == 0 && crypto && crypto->audioCrypto) {
    configs.crypto = crypto->audioCrypto;
    configs.enableNativeMediaCodec = holder.drmManager->getNativeDecodeAnswer() == 1;
  } else {
    configs.enableNativeMediaCodec = config.bEnableNativeMediaCodec;
  }
  // Pass-through stays off whatever the track's switch says; the switch appears only in the log
  // below.
  configs.passThroughFinal = false;
  if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(),
                "Audio decoder, params%s, configs(crypto:%p|enableNativeMediaCodec:%s), passThroughConfig(switch:%s|final:%s).",
                audioTrackDecoderParamsText(params).c_str(), configs.crypto,
                rkLogBool(configs.enableNativeMediaCodec),
                rkLogBool(config.enableOnAudioPassThrough),
                rkLogBool(configs.passThroughFinal));
  }
  return configs;
}

int32_t RkAudioTrackDecoder::subGetDecoderRestartScheme(const RkDecodingContext&, const RkTrackDecoderConfig&,
                                                        int32_t pendingScheme) {
  // No pass-through manager exists on this platform: its state never changes.
  return pendingScheme;
}

// Reports the pass-through state after a decoder has opened, but only if the switch is on and the
// state differs from the stored one. With a stored 1 and a new 0, for example, the event carries
// 0. Without a listener it returns early and the stored state stays as it was.
void RkAudioTrackDecoder::subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback* events,
                                                    const RkTrackDecoderConfig& config,
                                                    const RkLowLevelDecoderConfigs& configs) {
  if (!events) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "AudioPassThrough enableOnAudioPassThrough:%d, PassThroughCap(last:%d, cur:%d).",
              config.enableOnAudioPassThrough ? 1 : 0, passThroughCapability_ ? 1 : 0, configs.passThroughFinal ? 1 : 0);
  if (config.enableOnAudioPassThrough && configs.passThroughFinal != passThroughCapability_)
    events->onPassThroughStateChanged(configs.passThroughFinal ? 1 : 0);
  // Stored after the comparison, which needs the old value, and also when the switch is off, so
  // that later opens compare with the latest state.
  passThroughCapability_ = configs.passThroughFinal;
}
