/*
 * Turns each player call into one message for the decoder thread, so that the worker makes the
 * calls into the decoder. Calls marked bSync wait until the worker has handled them; the others
 * return after posting. interrupted_ works beside the queue: the decoder can ask for it through
 * isInterrupted, and stop, flush, a surface change and a capability query raise it before posting
 * so that a decode under way can give up early. All but stop lower it again afterwards, and start
 * clears what a stop left behind.
 */
#include "media/core/decoder/RkDecoderThreadAPI.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

using namespace rk_decoder_thread;

namespace {

// A track type of -1 leaves the track part out, so player 3 gives "player3#DecoderThreadAPI".
// Otherwise the type name, "Track" and the index stand between the two.
std::string decoderThreadAPIFacadeTag(int32_t playerId, int32_t trackIndex, int32_t trackType) {
  std::string tag = "player" + std::to_string(playerId) + "#";
  if (trackType != -1) tag += std::string(getRkTrackTypeName(trackType)) + "Track" + std::to_string(trackIndex) + "#";
  return tag + "DecoderThreadAPI";
}

const char* decoderThreadAPISurfaceTypeName(int type) {
  switch (type) {
    case 0: return "Unspecified";
    case 1: return "TextureView";
    case 2: return "SurfaceView";
    default: return "Unknown";
  }
}

}  // namespace

RkDecoderThreadAPI::RkDecoderThreadAPI(const rk_utils::RkCoreContext& context, int trackIndex, int trackType,
                                       int mediaType, RkDecoderThread::TrackDecoderFactory factory)
    : thread_(context, trackIndex, trackType, mediaType, std::move(factory)),
      tag_(decoderThreadAPIFacadeTag(context.playerId, trackIndex, trackType)) {
  interrupted_.store(false);
  // Posted from the body and not passed to thread_ on construction: the worker starts while
  // thread_ is built, before interrupted_ is initialised, and must not call isInterrupted until
  // then.
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_INTERRUPT_CALLBACK;
  block.pParam = static_cast<IRkTrackDecoderInterruptCallback*>(this);
  post(block, RkMessageQueue::kAppend);
}

int RkDecoderThreadAPI::post(RkMessageQueue::MessageBlock& block, int mode) {
  RkMessageQueue* queue = thread_.messageQueue();
  if (!queue) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  // A worker that never started would never answer: refuse instead of
  // reporting a start that did not happen.
  if (thread_.startResult() != RK_OK) return RK_ERROR_GENERAL_FAILED;
  return queue->postMessage(block, RkMessageQueue::kNormalList, mode);
}

// Returns before the worker has taken the pointer, so the callback has to stay alive beyond this
// call. Messages are appended to one list, so a callback set before start is in place when the
// start is handled. The two setters below work alike.
void RkDecoderThreadAPI::setEventCallback(IRkDecoderEventCallback* callback) {
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_EVENT_CALLBACK;
  block.pParam = callback;
  post(block, RkMessageQueue::kAppend);
}

void RkDecoderThreadAPI::setPacketReadCallback(IRkPacketRead* reader) {
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_PACKET_READ_CALLBACK;
  block.pParam = reader;
  post(block, RkMessageQueue::kAppend);
}

void RkDecoderThreadAPI::setFrameWriteCallback(IRkFrameWrite* sink) {
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_FRAME_WRITE_CALLBACK;
  block.pParam = sink;
  post(block, RkMessageQueue::kAppend);
}

int RkDecoderThreadAPI::start(const RkTrackDecoderConfig* config) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "start enter\n");
  // A previous stop leaves the flag raised; without this the decoder would see an interrupt as
  // soon as it starts.
  interrupted_.store(false);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_START;
  // The config is passed by address and not copied, so the caller has to wait until the worker has
  // used it. The const_cast only fits it into pParam; onMessage casts it back to const.
  block.bSync = true;
  block.pParam = const_cast<RkTrackDecoderConfig*>(config);
  const int result = post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "start exit, errCode:%d\n", result);
  return result;
}

void RkDecoderThreadAPI::doStop(bool sync) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "stop enter\n");
  // Raised before posting, so a decode under way can end and let the worker reach the message. It
  // stays raised, as no decoding should follow.
  interrupted_.store(true);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_STOP;
  block.bSync = sync;
  // Unlike the other calls this one does not append: messages still waiting are of no use to a
  // decoder about to be deleted.
  post(block, RkMessageQueue::kClearAll);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "stop exit\n");
}

void RkDecoderThreadAPI::stop() { doStop(true); }

// Returns without waiting, so the worker may still be using the callbacks when the caller goes on.
void RkDecoderThreadAPI::stopAsync() { doStop(false); }

void RkDecoderThreadAPI::flush() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "flush enter\n");
  interrupted_.store(true);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_FLUSH;
  block.bSync = true;
  post(block, RkMessageQueue::kAppend);
  // Lowered only after the synchronous post has returned; doing it earlier could let the old
  // decode carry on before the flush is handled. If the interrupt sent the worker to idle, the
  // MSG_FLUSH handler has set it running again.
  interrupted_.store(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "flush exit\n");
}

void RkDecoderThreadAPI::setPlaybackRateAsync(float rate, int rateId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "setPlaybackRate enter\n");
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_RATE;
  block.fParam = rate;
  block.nParam1 = rateId;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "setPlaybackRate exit\n");
}

void RkDecoderThreadAPI::setAudioOutputReferenceLevelAsync(int level) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "setAudioOutputReferenceLevel %d enter\n", level);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_AUDIO_OUTPUT_REFERENCE_LEVEL;
  block.nParam1 = level;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "setAudioOutputReferenceLevel %d exit\n", level);
}

void RkDecoderThreadAPI::setMediaCodecSurface(void* surface, int surfaceType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "set mediacodec surface:%p, type:%s.\n", surface,
              decoderThreadAPISurfaceTypeName(surfaceType));
  interrupted_.store(true);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_MEDIACODEC_SURFACE;
  // The caller waits, so on return a running worker has already passed the surface to its decoder.
  block.bSync = true;
  block.pParam = surface;
  block.nParam1 = surfaceType;
  post(block, RkMessageQueue::kAppend);
  interrupted_.store(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "set mediacodec surface exit\n");
}

bool RkDecoderThreadAPI::bDecoderSupportWithResolution(int width, int height) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "bDecoderSupportWithResolution width:%d, height:%d.\n", width, height);
  // Remains false when the worker does not run or has no decoder, so both cases answer "not
  // supported".
  bool supported = false;
  interrupted_.store(true);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_GET_DECODER_CAPBILITY;
  block.bSync = true;
  block.nParam1 = width;
  block.nParam2 = height;
  // The worker writes to this local variable, so the message must be synchronous; otherwise the
  // function could return before the write.
  block.pParam = &supported;
  post(block, RkMessageQueue::kAppend);
  interrupted_.store(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "bDecoderSupportWithResolution exit, bDecoderSupport:%d\n",
              supported ? 1 : 0);
  return supported;
}
