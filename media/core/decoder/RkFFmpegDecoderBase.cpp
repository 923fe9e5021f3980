/*
 * Runs libavcodec's send and receive decoding behind the IRkDecoder interface. configure() stores
 * a private clone of the codec parameters, a subclass's open() builds on checkCanOpen,
 * createContext and openCodec, and sendOnePacket and receiveOneFrame then pass data through the
 * virtual sendToCodec, receiveFromCodec and finishFrame steps. A non-null context_ is the sole
 * mark of an open decoder, so the open steps here free it when they fail. close() drops the
 * context but keeps the configuration, so the decoder can be opened again without another
 * configure().
 */
#include "media/core/decoder/RkFFmpegDecoderBase.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDumpData.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"

// The tag pointer is stored, not copied, so the string must outlive the decoder, as a literal
// does.
RkFFmpegDecoderBase::RkFFmpegDecoderBase(const char* tag, bool video) : tag_(tag), video_(video) {}

RkFFmpegDecoderBase::~RkFFmpegDecoderBase() {
  freeContext();
  rkCodecParametersFree(&config_.codecParameters);
}

void RkFFmpegDecoderBase::setDecoderCallback(IRkDecoderCallback*) {}
// Parameters are accepted and ignored. getParameter reports success with its output untouched, so
// a caller has to initialise the value itself.
int RkFFmpegDecoderBase::setParameter(int, RkDecoderParameterValue) { return RK_OK; }
int RkFFmpegDecoderBase::getParameter(int, RkDecoderParameterValue*) { return RK_OK; }
int RkFFmpegDecoderBase::setMediaCodecSurface(void*, int) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
int RkFFmpegDecoderBase::renderFrame(RkFrame*, bool) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
int RkFFmpegDecoderBase::optionalOperation(int) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

int RkFFmpegDecoderBase::configure(RkLowLevelDecoderConfigs config) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "Configure.");
  // An open context was filled from the current parameters, and finishFrame reads config_ for
  // every video frame, so neither may change under it.
  if (isOpened()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Configure failed, decoder is already open.");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!config.codecParameters) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Configure failed, codecpar is empty.");
    return RK_ERROR_DECODE_CODECPAR_EMPTY;
  }
  // Clone first, so that a clone failing for want of memory leaves the
  // earlier configuration in place.
  RkCodecParameters* clone = rkCodecParametersClone(config.codecParameters);
  if (!clone) return RK_ERROR_GENERAL_NO_MEMORY;
  rkCodecParametersFree(&config_.codecParameters);
  // The struct copy brings in the caller's pointer, which the next line replaces with the clone;
  // without that the destructor would free parameters belonging to the caller. Passing
  // configuration() back in works too, since the clone is made before the old parameters are
  // freed.
  config_ = config;
  config_.codecParameters = clone;
  return RK_OK;
}

int RkFFmpegDecoderBase::checkCanOpen() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "Open.");
  if (isOpened()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, decoder is already open.");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!config_.codecParameters) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, codecpar is empty.");
    return RK_ERROR_DECODE_CODECPAR_EMPTY;
  }
  return RK_OK;
}

void RkFFmpegDecoderBase::freeContext() {
  // This also closes the codec and releases what the context owns, including its reference to a
  // hardware device context. The null check lets destructors and failure paths call it repeatedly.
  if (context_) avcodec_free_context(&context_);
  context_ = nullptr;
}

int RkFFmpegDecoderBase::createContext() {
  context_ = avcodec_alloc_context3(nullptr);
  if (!context_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, can not alloc AVCodecContext.");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  AVCodecParameters* params = RkFFmpegWrapperUtils::RkCodecParametersToAVCodecParameters(config_.codecParameters);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, can not get AVCodecParameters.");
    freeContext();
    return RK_ERROR_DECODE_GET_CODECPAR_FAILED;
  }
  // FFmpeg copies the fields and the extradata into the context, so the temporary parameters can
  // be freed at once, whether or not the fill succeeded.
  const int filled = avcodec_parameters_to_context(context_, params);
  avcodec_parameters_free(&params);
  // The core's packets count in microseconds; knowing it, FFmpeg moves a
  // frame's pts past the samples it skips (an Opus pre-skip), so the frame
  // is stamped where its first kept sample plays.
  context_->pkt_timebase = AVRational{1, 1000000};
  if (filled < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, failed to fill the codec context, err:%s.",
                RkFFmpegWrapperUtils::AVErrorToString(filled).c_str());
    freeContext();
    return RK_ERROR_DECODE_FILL_CONTEXT_FAILED;
  }
  return RK_OK;
}

int RkFFmpegDecoderBase::openCodec(bool withVideoOptions) {
  AVDictionary* options = nullptr;
  if (withVideoOptions)
    av_dict_set_int(&options, "enable_hevc_optimization", config_.enableOptimizeFFmpegHevcDecode ? 1 : 0, 0);
  // The codec id comes from the parameters copied by createContext, which must therefore have
  // succeeded first. Settings such as thread_count and get_format also have to be in place before
  // this call, because avcodec_open2 acts on the context as it stands.
  const AVCodec* codec = avcodec_find_decoder(context_->codec_id);
  // A missing decoder is turned into an FFmpeg error, so both failures share the cleanup below and
  // the options are freed on each path.
  const int opened = codec ? avcodec_open2(context_, codec, &options) : AVERROR_DECODER_NOT_FOUND;
  // FFmpeg hands back the options it did not use; they are ours to free.
  av_dict_free(&options);
  if (opened != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "Open failed, failed to avcodec_open2.");
    freeContext();
    return RK_ERROR_DECODE_OPEN_CODEC_FAILED;
  }
  if (!context_->codec || context_->codec_id == AV_CODEC_ID_NONE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, video_ ? "Open failed, no existing video codec."
                                                 : "Open failed, no existing audio codec.");
    freeContext();
    return RK_ERROR_DECODE_OPEN_CODEC_FAILED;
  }
  return RK_OK;
}

int RkFFmpegDecoderBase::close() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "Close.");
  if (!isOpened()) return RK_ERROR_GENERAL_INVALID_STATE;
  // Frames still buffered in the codec are lost here; a caller that wants them sends a null packet
  // and receives until EOF first.
  freeContext();
  return RK_OK;
}

bool RkFFmpegDecoderBase::isOpened() { return context_ != nullptr; }

int RkFFmpegDecoderBase::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "Flush.");
  if (!isOpened()) return RK_ERROR_GENERAL_INVALID_STATE;
  // Drops buffered packets and frames, and also ends the drained state, so packets are accepted
  // again after an EOF. The next packet should start at a point that decodes without earlier ones,
  // such as a key frame.
  avcodec_flush_buffers(context_);
  return RK_OK;
}

int RkFFmpegDecoderBase::sendToCodec(AVPacket* packet) { return avcodec_send_packet(context_, packet); }

int RkFFmpegDecoderBase::receiveFromCodec(AVFrame* frame) { return avcodec_receive_frame(context_, frame); }

void RkFFmpegDecoderBase::finishFrame(RkFrame* frame, const AVFrame*) {
  // Audio frames have no orientation, so their rotation is left as the conversion set it.
  if (video_) frame->rotation = config_.rotation;
}

int RkFFmpegDecoderBase::sendOnePacket(RkPacket* packet) {
  if (!isOpened()) return RK_ERROR_GENERAL_INVALID_STATE;
  // Only a missing packet asks the decoder to drain. A packet without
  // payload carries nothing to decode: handing FFmpeg "no packet" for it
  // would put the decoder at its end until the next flush, silently.
  AVPacket* converted = nullptr;
  if (packet) {
    if (!packet->data || packet->size <= 0) return RK_OK;
    converted = RkFFmpegWrapperUtils::RkPacketToAVPacket(packet);
    if (!converted) return RK_ERROR_GENERAL_NO_MEMORY;
  }
  // A null pointer reaches FFmpeg only when the caller passed no packet. The first such call
  // starts the drain and gives RK_OK; repeating it gives RK_ERROR_GENERAL_EOF.
  const int sent = sendToCodec(converted);
  // FFmpeg does not take over the packet it is sent, so the converted one is freed whatever the
  // result; freeing null does nothing.
  av_packet_free(&converted);
  if (sent == 0) return RK_OK;
  // The packet was not consumed. The caller has to take frames with receiveOneFrame and then send
  // the same packet again, or its data is lost.
  if (sent == AVERROR(EAGAIN)) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag_, "input is not accepted right now!!");
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  if (sent == AVERROR_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "input eof packet!");
    return RK_ERROR_GENERAL_EOF;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, "failed to avcodec_send_packet!! code=%s",
              RkFFmpegWrapperUtils::AVErrorToString(sent).c_str());
  // A failed drain has no payload to dump. The dump is capped at 100 bytes: a 4096-byte packet
  // shows its first 100, a 40-byte packet all 40.
  if (packet)
    RkDumpData::dumpActualData(video_ ? "avcodec_send_packet video fail" : "avcodec_send_packet audio fail",
                               packet->data, std::min(packet->size, 100));
  return RK_ERROR_DECODE_SEND_PACKET_FAILED;
}

int RkFFmpegDecoderBase::receiveOneFrame(RkFrame** out) {
  if (!isOpened()) return RK_ERROR_GENERAL_INVALID_STATE;
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  // No discard level may survive from an earlier caller's request.
  context_->skip_loop_filter = AVDISCARD_DEFAULT;
  context_->skip_idct = AVDISCARD_DEFAULT;
  context_->skip_frame = AVDISCARD_DEFAULT;
  AVFrame* decoded = av_frame_alloc();
  if (!decoded) return RK_ERROR_GENERAL_NO_MEMORY;
  // One packet may yield no frame or several, so a caller repeats receiveOneFrame until it returns
  // RK_ERROR_GENERAL_TRY_AGAIN, which asks for more input, or EOF, which ends a drain.
  const int received = receiveFromCodec(decoded);
  int result = RK_OK;
  if (received == AVERROR(EAGAIN)) {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag_, video_ ? "No video frame data output." : "No audio frame data output.");
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  } else if (received == AVERROR_EOF) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_, video_ ? "Video decoder met with EOF." : "Audio decoder met with EOF.");
    result = RK_ERROR_GENERAL_EOF;
  } else if (received < 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "failed to avcodec_receive_frame!! code=%s",
                RkFFmpegWrapperUtils::AVErrorToString(received).c_str());
    result = RK_ERROR_DECODE_RECEIVE_FRAME_FAILED;
  } else {
    // The caller's previous frame is released only once a new picture has arrived, so TRY_AGAIN,
    // EOF and decode errors leave *out as it was. *out must hold null or a valid frame on entry.
    rkFrameFree(out);
    RkFrame* frame = RkFFmpegWrapperUtils::AVFrameToRkFrame(decoded);
    if (frame) {
      // This must run before decoded is freed below, since the hardware override reads plane
      // pointers from it.
      finishFrame(frame, decoded);
      *out = frame;
    } else {
      // The picture is gone from FFmpeg; say so instead of "success".
      result = RK_ERROR_GENERAL_NO_MEMORY;
    }
  }
  av_frame_free(&decoded);
  return result;
}
