/*
 * Runs the decode loop of one track. Messages install the callbacks and switch the thread state;
 * while running, doMyWork takes a frame from the track decoder and onFrameProduced passes it to
 * the sink or idles the thread. framePending_ joins the two halves: a frame the sink can't take
 * yet stays in currentFrame_ and is offered again before another is decoded. Notices from the
 * track decoder come back through the on... methods and go on to events_ and the event centre. The
 * reader and interrupt callback have to be set before the start message, since onStart hands them
 * to the decoder.
 */
#include "media/core/decoder/RkDecoderThread.h"

#include <algorithm>

#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/RkMediaDrmRecord.h"
#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/queues/IRkPacketRead.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// Tracking events of the event centre.
constexpr int32_t kEventVideoDecoderCreated = 212;
constexpr int32_t kEventVideoFirstFrameRendered = 213;
constexpr int32_t kEventAudioDecoderCreated = 214;
constexpr int32_t kEventAudioFirstFrameRendered = 215;
constexpr int32_t kEventVideoDecoderType = 555;
constexpr int32_t kEventAudioDecoderType = 601;

constexpr int32_t kDecoderThreadTryAgainLogInterval = 50;
constexpr int32_t kSkipLogInterval = 10;


// Video types are 101 to 198 and audio types 1 to 98. Numbers between or outside, such as 99 or
// 100, are neither and bring no tracking event.
bool isVideoDecoderType(int type) { return type >= 101 && type <= 198; }
bool isAudioDecoderType(int type) { return type >= 1 && type <= 98; }

}  // namespace

namespace rk_decoder_thread {
const char* messageName(int32_t msgType) {
  switch (msgType) {
    case MSG_NULL: return "MSG_NULL";
    case MSG_SET_EVENT_CALLBACK: return "MSG_SET_EVENT_CALLBACK";
    case MSG_SET_PACKET_READ_CALLBACK: return "MSG_SET_PACKET_READ_CALLBACK";
    case MSG_SET_FRAME_WRITE_CALLBACK: return "MSG_SET_FRAME_WRITE_CALLBACK";
    case MSG_SET_INTERRUPT_CALLBACK: return "MSG_SET_INTERRUPT_CALLBACK";
    case MSG_START: return "MSG_START";
    case MSG_STOP: return "MSG_STOP";
    case MSG_FLUSH: return "MSG_FLUSH";
    case MSG_SET_RATE: return "MSG_SET_RATE";
    case MSG_SET_MEDIACODEC_SURFACE: return "MSG_SET_MEDIACODEC_SURFACE";
    case MSG_SET_AUDIO_OUTPUT_REFERENCE_LEVEL: return "MSG_SET_AUDIO_OUTPUT_REFERENCE_LEVEL";
    case MSG_GET_DECODER_CAPBILITY: return "MSG_GET_DECODER_CAPBILITY";
    default: return "UNKNOWN";
  }
}
}  // namespace rk_decoder_thread

using namespace rk_decoder_thread;

RkDecoderThread::RkDecoderThread(const rk_utils::RkCoreContext& context, int32_t trackIndex, int32_t trackType,
                                 int32_t mediaType, TrackDecoderFactory factory)
    : RkAVDataProcessThread("Decoder", context.playerId, trackIndex, trackType, mediaType),
      context_(context),
      trackIndex_(trackIndex),
      mediaType_(mediaType) {
  // An empty factory selects createTrackDecoder. Either way this object owns the result and
  // deletes it, on MSG_STOP or in the destructor.
  decoder_ = factory ? factory(tag(), mediaType, context_) : createTrackDecoder(tag(), mediaType, context_);
  reader_.exchange(nullptr);
  sink_.exchange(nullptr);
  // Started last, once the decoder exists and the members are set, because the worker may use them
  // at once. A failure is kept for startResult() instead of being thrown.
  startResult_ = startThread();
}

RkDecoderThread::~RkDecoderThread() {
  // The worker has to be gone before decoder_ is touched here. MSG_STOP leaves decoder_ null, so
  // the branch below is for a worker that did not handle that message.
  stopThread();
  if (decoder_) {
    decoder_->stop();
    delete decoder_;
    decoder_ = nullptr;
  }
  currentFrame_.clear();
}

// Wakes a worker that is blocked in a packet read or a frame write, so that it returns and gets to
// the new message. Each atomic pointer is loaded once into a local, so the null test and the call
// use the same value even if a setter message swaps it in between.
void RkDecoderThread::onMessagePosted() {
  if (IRkPacketRead* reader = reader_.load()) reader->unblockCurrentRead();
  if (IRkFrameWrite* sink = sink_.load()) sink->unblockCurrentWrite();
}

int32_t RkDecoderThread::onMessage(RkMessageQueue::MessageBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "got message(%s), bSync:%d\n", messageName(block.msgType),
              block.bSync ? 1 : 0);
  // pParam is an untyped pointer whose real type depends on msgType alone. The casts here have to
  // match what RkDecoderThreadAPI stores for the same message, as the compiler can't check it.
  switch (block.msgType) {
    case MSG_SET_EVENT_CALLBACK:
      events_ = static_cast<IRkDecoderEventCallback*>(block.pParam);
      return RK_OK;
    case MSG_SET_PACKET_READ_CALLBACK:
      // A reader set after MSG_START serves the buffering figures in doMyWork at once, but reaches
      // the decoder only with the next onStart. A new sink takes effect with the next write.
      reader_.exchange(static_cast<IRkPacketRead*>(block.pParam));
      return RK_OK;
    case MSG_SET_FRAME_WRITE_CALLBACK:
      sink_.exchange(static_cast<IRkFrameWrite*>(block.pParam));
      return RK_OK;
    case MSG_SET_INTERRUPT_CALLBACK:
      interrupt_ = static_cast<IRkTrackDecoderInterruptCallback*>(block.pParam);
      return RK_OK;
    case MSG_START:
      return onStart(static_cast<const RkTrackDecoderConfig*>(block.pParam));
    case MSG_STOP:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onStop\n");
      // Makes the stop final: decoder_ is created only in the constructor, so a later onStart
      // would answer RK_ERROR_GENERAL_NOT_INITIALIZED.
      if (decoder_) {
        decoder_->stop();
        delete decoder_;
        decoder_ = nullptr;
      }
      setThreadState(kExit);
      return RK_OK;
    case MSG_FLUSH:
      // Gives up a decoded frame the sink has not taken, so that it is not written after the
      // flush. The state goes back to running even from idle, so decoding resumes after an end of
      // stream or an interrupt.
      framePending_ = false;
      setThreadState(kRunning);
      if (decoder_) decoder_->flush();
      return RK_OK;
    case MSG_SET_RATE:
      if (decoder_) decoder_->setPlaybackRate(block.fParam, block.nParam1);
      return RK_OK;
    case MSG_SET_MEDIACODEC_SURFACE:
      if (decoder_) decoder_->setMediaCodecSurface(block.pParam, block.nParam1);
      return RK_OK;
    case MSG_SET_AUDIO_OUTPUT_REFERENCE_LEVEL:
      if (decoder_) decoder_->setAudioOutputReferenceLevel(block.nParam1);
      return RK_OK;
    case MSG_GET_DECODER_CAPBILITY: {
      // Points to a variable of the poster, who must therefore wait for the message to be handled.
      // Without a decoder the variable keeps the value the poster gave it.
      bool* answer = static_cast<bool*>(block.pParam);
      if (!decoder_) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "onGetDecoderCapbilityWithResolution m_pDecoder is null\n");
      } else if (answer) {
        *answer = decoder_->bDecoderSupportWithResolution(block.nParam1, block.nParam2);
      }
      return RK_OK;
    }
    default:
      return RK_OK;
  }
}

int32_t RkDecoderThread::onStart(const RkTrackDecoderConfig* config) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onStart enter\n");
  if (!decoder_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "onStart m_pDecoder is null\n");
    return RK_ERROR_GENERAL_NOT_INITIALIZED;
  }
  const RkTrackDecoderConfig defaults;
  // A null config means default settings. Only a successful start sets kRunning below; after a
  // failure the thread state stays as it was.
  const int result = decoder_->start(reader_.load(), this, interrupt_, config ? *config : defaults);
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "onStart m_pDecoder->start failed, errCode:%d\n", result);
    return result;
  }
  framePending_ = false;
  setThreadState(kRunning);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onStart exit\n");
  return RK_OK;
}

void RkDecoderThread::doMyWork() {
  if (!decoder_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "not init\n");
    return;
  }
  // Stays RK_OK when a frame from an earlier pass is pending, which sends that frame straight to
  // outputCurrentFrame without decoding another.
  int result = RK_OK;
  if (!framePending_) {
    currentFrame_.clear();
    if (IRkPacketRead* reader = reader_.load()) {
      const int32_t audioCount = reader->getAudioPacketCnt();
      const int32_t videoCount = reader->getVideoPacketCnt();
      // Reported before getOneFrame, which may have to wait for packets. The larger count decides,
      // so a reader carrying one media type does not look empty: 0 audio and 12 video packets
      // raise nothing, 0 and 1 raise the event.
      if (std::max(audioCount, videoCount) <= 1) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "DecoderThread rkMax(audioPktCnt, videoPktCnt) <= 1\n");
        if (events_) events_->onBufferEmpty(trackIndex_);
      }
      const int64_t videoBytes = reader->getBufferedBytes(RK_MEDIA_TYPE_VIDEO);
      const int64_t audioBytes = reader->getBufferedBytes(RK_MEDIA_TYPE_AUDIO);
      const int64_t videoUs = reader->getBufferedDurationUs(RK_MEDIA_TYPE_VIDEO);
      const int64_t audioUs = reader->getBufferedDurationUs(RK_MEDIA_TYPE_AUDIO);
      if (events_) {
        // Bytes of both types add up, but durations overlap in playback, so the longer one counts:
        // 3,000,000 us of video and 2,000,000 us of audio are reported as 3,000,000.
        events_->onBufferedBytes(trackIndex_, videoBytes + audioBytes);
        events_->onBufferedDurationUs(trackIndex_, std::max(videoUs, audioUs));
      }
    }
    result = decoder_->getOneFrame(&currentFrame_);
    // Set whatever the result is. Each branch of onFrameProduced for a result other than RK_OK has
    // to clear it, or the next pass would skip decoding and hand the sink a wrapper that holds no
    // new frame.
    framePending_ = true;
    if (currentFrame_.frame)
      RK_CORE_LOG(frameLogLevel_, tag().c_str(), "getOneFrame hr:%d, pts:%lld\n", result,
                  rkLogInt64(currentFrame_.frame->pts));
  }
  onFrameProduced(result);
}

void RkDecoderThread::onFrameProduced(int result) {
  switch (result) {
    case RK_OK:
      outputCurrentFrame();
      tryAgainCount_ = 0;
      return;
    case RK_ERROR_GENERAL_TRY_AGAIN:
      // The count is raised only below, so it holds the tries before this one since the last
      // frame. The first try sees 0 and logs nothing, the second logs 1, and after that 50, 100
      // and so on are logged.
      if (tryAgainCount_ == 1 || (tryAgainCount_ != 0 && tryAgainCount_ % kDecoderThreadTryAgainLogInterval == 0))
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "getFrame returns RK_ERROR_GENERAL_TRY_AGAIN, times:%d\n",
                    tryAgainCount_);
      // The state stays running, so the next pass asks the decoder again.
      framePending_ = false;
      ++tryAgainCount_;
      return;
    case RK_ERROR_GENERAL_USER_INTERRUPT:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                  "getFrame returns RK_ERROR_GENERAL_USER_INTERRUPT, set state to IDLE\n");
      framePending_ = false;
      // Idle lasts until a start or flush message sets kRunning again; the same holds for the end
      // of stream and error branches below.
      setThreadState(kIdle);
      return;
    case RK_ERROR_GENERAL_EOF:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "getFrame returns RK_ERROR_GENERAL_EOF, set state to IDLE\n");
      framePending_ = false;
      setThreadState(kIdle);
      return;
    default:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "Failed to getFrame, hr:%d, set state to IDLE\n", result);
      reportDecoderError(result);
      framePending_ = false;
      setThreadState(kIdle);
      return;
  }
}

// The end of stream travels as a flag on the frame wrapper. It is looked at only after the write,
// because going idle before it would keep the marker from the sink.
void RkDecoderThread::goIdleAtEos() {
  if (!(currentFrame_.endingEvent.typeFlags & RkAVDataEndingEvent::EOS)) return;
  setThreadState(kIdle);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "Write EOS to queue finished. Set state to IDLE\n");
}

void RkDecoderThread::outputCurrentFrame() {
  IRkFrameWrite* sink = sink_.load();
  // framePending_ stays set here, so the frame is kept and offered again once a sink is installed.
  if (!sink) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "m_pFrameWriteCb is NULL\n");
    return;
  }
  const int result = sink->writeFrame(&currentFrame_);
  RkFrame* frame = currentFrame_.frame;
  switch (result) {
    case RK_OK:
      framePending_ = false;
      skipCount_ = 0;
      goIdleAtEos();
      if (frame) renderFrame(frame, true);
      return;
    // framePending_ is left set on purpose: the next pass writes this same frame again, and none
    // is lost or decoded out of turn.
    case RK_ERROR_GENERAL_TRY_AGAIN:
      RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, tag().c_str(), "writeFrame returns RK_ERROR_GENERAL_TRY_AGAIN\n");
      return;
    case RK_ERROR_GENERAL_USER_INTERRUPT:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(),
                  "writeFrame returns RK_ERROR_GENERAL_USER_INTERRUPT, set state to IDLE\n");
      framePending_ = false;
      // The decoder is told about a frame that will not be shown as well, since it produced the
      // frame and has to learn what became of it.
      if (frame) renderFrame(frame, false);
      setThreadState(kIdle);
      return;
    case RK_ERROR_GENERAL_SKIP_FRAME:
      framePending_ = false;
      renderFrame(frame, false);
      // Logs the 1st, 11th, 21st skip and so on, as the count is raised afterwards. A frame the
      // sink accepts sets it back to 0.
      if (skipCount_ % kSkipLogInterval == 0)
        RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "warning skip happened, hr:%d, times:%d\n", result,
                    skipCount_);
      ++skipCount_;
      return;
    case RK_ERROR_GENERAL_SKIP_GOP:
      framePending_ = false;
      renderFrame(frame, false);
      // Comes after the current frame has been handed back; the decoder then passes over the rest
      // of the group of pictures.
      decoder_->skipCurrentGOP();
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag().c_str(), "warning skip GOP, hr:%d\n", result);
      return;
    default:
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag().c_str(), "writeFrame returns unexpected error, hr:%d\n", result);
      // Drops the frame, as keeping it pending would repeat the failing write on each pass. An end
      // of stream on it still idles the thread.
      framePending_ = false;
      goIdleAtEos();
      if (frame) renderFrame(frame, false);
      return;
  }
}

void RkDecoderThread::postTrackingEvent(int32_t eventType, int32_t value) {
  rk_event_center::postEvent(context_.eventCenter, rk_event_center::RkEventValue(value), eventType);
}

// Returns the sink's verdict on a frame to the decoder. The first-frame notice goes out once in
// the life of this object: nothing sets firstFramePending_ again, so a flush or a new start does
// not repeat it.
void RkDecoderThread::renderFrame(RkFrame* frame, bool render) {
  if (!decoder_) return;
  if (decoder_->renderFrame(frame, render) != RK_OK || !firstFramePending_) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "renderFrame first frame, streamType:%s\n",
              getRkMediaTypeName(mediaType_));
  if (events_) events_->onFirstFrameRendered(trackIndex_, 0, mediaType_);
  firstFramePending_ = false;
  postTrackingEvent(mediaType_ == RK_MEDIA_TYPE_VIDEO ? kEventVideoFirstFrameRendered : kEventAudioFirstFrameRendered,
                    -1);
}

void RkDecoderThread::reportDecoderError(int errorCode) {
  if (events_) events_->onDecoderError(trackIndex_, errorCode, mediaType_);
}

void RkDecoderThread::onDecoderTypeWillChange(int oldType, int newType) {
  // True for a first creation, not for a switch. Going from none to 105 posts event 212 with -1
  // and event 555 with 105; going on from 105 to 101 posts neither.
  if (oldType == RK_DECODER_NONE && newType != RK_DECODER_NONE && events_) {
    events_->onDecoderFirstCreate(newType);
    if (isVideoDecoderType(newType)) {
      postTrackingEvent(kEventVideoDecoderCreated, -1);
      postTrackingEvent(kEventVideoDecoderType, newType);
    } else if (isAudioDecoderType(newType)) {
      postTrackingEvent(kEventAudioDecoderCreated, -1);
      postTrackingEvent(kEventAudioDecoderType, newType);
    }
  }
  // Covers a video track that moves to MediaCodec from another decoder; a track that begins with
  // MediaCodec has no switch to mark.
  if (mediaType_ == RK_MEDIA_TYPE_VIDEO && oldType != RK_DECODER_NONE && oldType != RK_VIDEO_DECODER_MEDIACODEC &&
      newType == RK_VIDEO_DECODER_MEDIACODEC) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "SW will change to MC.");
    RkFrameWrapper marker;
    // The marker carries no picture, only the flag. Written before the change takes place, it
    // reaches the sink ahead of the frames of the new decoder.
    marker.startingEvent.typeFlags |= RkAVDataStartingEvent::SW_TO_MC;
    if (IRkFrameWrite* sink = sink_.load()) sink->writeFrame(&marker);
  }
}

void RkDecoderThread::onDecoderTypeChanged(int, int newType) {
  if (events_) events_->onDecoderTypeChanged(mediaType_, newType);
}

void RkDecoderThread::onPassThroughStateChanged(int state) {
  if (events_) events_->onAudioPassThroughEvent(state);
}

void RkDecoderThread::onMediaCodecReady(std::string info) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onMediaCodecReady.");
  if (events_) events_->onMediaCodecReady(mediaType_, info);
}

void RkDecoderThread::onMediaCodecException(std::string info) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onMediaCodecException.");
  if (events_) events_->onMediaCodecException(mediaType_, info);
}

void RkDecoderThread::onMediaDrmInfo(int info) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "onMediaDrmInfo.");
  // The low-level decoder gives the value alone.
  RkMediaDrmRecord record;
  record.value = info;
  // The record lives on this stack frame, so the pointer is valid only during the call.
  if (events_) events_->onMediaDrmInfo(mediaType_, &record);
}
