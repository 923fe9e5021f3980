/*
 * Turns calls on the demuxer facade into messages for the worker thread it holds. Each command
 * packs its arguments into a MessageBlock, either in the numeric fields or in a wrapper object
 * when a whole track has to travel, and hands it to post(), which refuses it if the worker isn't
 * running. Only prepare() and stop() mark their block as synchronous. Besides the queue, the two
 * sides share m_pausedByOutside: start, stop, pause and resume write it directly from the calling
 * thread, and prepare passes this object to the worker as its poll-state callback.
 */
#include "media/core/demuxer/RkDemuxerThreadAPI.h"

#include <new>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// Used for log text only. These are media type codes, not the track types of RkDemuxerThread: 2
// means data here, while a track of type 2 there has both an audio and a video side. Values
// outside 0 to 4 give "unknown".
const char* demuxerThreadAPIMediaTypeWord(int type) {
  switch (type) {
    case 0: return "video";
    case 1: return "audio";
    case 2: return "data";
    case 3: return "subtitle";
    case 4: return "attachment";
    default: return "unknown";
  }
}


// Builds the log prefix. A track type of -1 leaves the track part out, so player 3 gives
// "player3#DemuxerThreadAPI"; with another type and index 0, the type name followed by "Track0#"
// stands in between.
std::string demuxerThreadAPIFacadeTag(int32_t playerId, int32_t trackIndex, int32_t trackType) {
  std::string tag = "player" + std::to_string(playerId) + "#";
  if (trackType != -1) tag += std::string(getRkTrackTypeName(trackType)) + "Track" + std::to_string(trackIndex) + "#";
  return tag + "DemuxerThreadAPI";
}

}  // namespace

// Constructing m_thread already starts the worker, idle until messages arrive. A failed start
// isn't reported here; it shows up later, when post() checks startResult().
RkDemuxerThreadAPI::RkDemuxerThreadAPI(const rk_utils::RkCoreContext& coreContext, int32_t trackIndex,
                                       int32_t trackType, RkDemuxerThread::TrackDemuxerFactory factory)
    : m_thread(coreContext, trackIndex, trackType, std::move(factory)),
      m_logTag(demuxerThreadAPIFacadeTag(coreContext.playerId, trackIndex, trackType)) {}

// Single way into the worker's queue, used by every command. The block stays the caller's local
// object, so a refusal here needs no cleanup of an attached parameter object.
int RkDemuxerThreadAPI::post(RkMessageQueue::MessageBlock& block, int mode) {
  RkMessageQueue* queue = m_thread.messageQueue();
  if (!queue) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  // A message to a worker that never started would be accepted and never
  // handled: refuse it.
  if (m_thread.startResult() != RK_OK) return RK_ERROR_GENERAL_FAILED;
  return queue->postMessage(block, RkMessageQueue::kNormalList, mode);
}

// Common body of prepare() and prepareAsync(), which differ only in the sync flag. Returns the
// no-memory code if the wrapper can't be allocated, otherwise the result of post().
int RkDemuxerThreadAPI::doPrepare(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params, bool sync) {
  const char* tag = m_logTag.c_str();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "doPrepare enter, bSync:%d\n", sync ? 1 : 0);
  int result;
  auto* wrapper = new (std::nothrow) RkDemuxerThread::OpenParamsWrapper();
  if (!wrapper) {
    result = RK_ERROR_GENERAL_NO_MEMORY;
  } else {
    // The arguments are references that the caller may drop as soon as an asynchronous call
    // returns, so the message carries its own track and params.
    wrapper->track = track;
    wrapper->params = params;
    // Replaces whatever poll-state callback the caller had set, in the wrapper's params only; the
    // caller's own params stay unchanged.
    wrapper->params.config.pPollStateCb = this;
    RkMessageQueue::MessageBlock block;
    block.msgType = MSG_PREPARE;
    block.bSync = sync;
    block.pParamsObject = wrapper;
    result = post(block, RkMessageQueue::kAppend);
    // The block deletes its parameter object whether it was posted or not.
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag, "doPrepare exit, bSync:%d, errCode:%d\n", sync ? 1 : 0, result);
  return result;
}

int RkDemuxerThreadAPI::prepare(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) {
  return doPrepare(track, params, true);
}

int RkDemuxerThreadAPI::prepareAsync(const RkDataSourceTrack& track, const RkDemuxerOpenParams& params) {
  return doPrepare(track, params, false);
}

int RkDemuxerThreadAPI::startAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startAsync enter\n");
  // Written before the message is posted, so the flag has already changed by the time the worker
  // handles the start.
  m_pausedByOutside.store(false);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_START;
  const int result = post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startAsync exit, errCode:%d\n", result);
  return result;
}

// Posts a synchronous MSG_STOP, the type the worker also names in getStopMessageType(). It uses
// kClearAll, where the other commands append or replace. The result of post() isn't passed on.
void RkDemuxerThreadAPI::stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stop enter\n");
  m_pausedByOutside.store(false);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_STOP;
  block.bSync = true;
  post(block, RkMessageQueue::kClearAll);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stop exit\n");
}

void RkDemuxerThreadAPI::pauseAsync(int pauseId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "pauseAsync enter\n");
  // Takes effect at once, ahead of the queued message, so a worker still busy with earlier work
  // can already see the pause when it polls. startAsync(), resumeAsync() and stop() clear it
  // again.
  m_pausedByOutside.store(true);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_PAUSE;
  block.nParam2 = pauseId;
  post(block, RkMessageQueue::kReplaceSameType);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "pauseAsync exit\n");
}

void RkDemuxerThreadAPI::resumeAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "resumeAsync enter\n");
  m_pausedByOutside.store(false);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_RESUME;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "resumeAsync exit\n");
}

// Leaves m_pausedByOutside alone, so seeking while paused keeps the paused state. The position
// travels in the 64-bit field in microseconds: a seek to 5 s puts 5000000 in lParam1, with the
// mode in nParam2 and the id in nParam3.
int RkDemuxerThreadAPI::seekAsync(int64_t positionUs, int seekMode, int seekId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "seekAsync enter, posUs:%lld, seekMode:%s\n",
              rkLogInt64(positionUs),
              getSeekModeName(seekMode));
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SEEK;
  block.lParam1 = positionUs;
  block.nParam2 = seekMode;
  block.nParam3 = seekId;
  // Posted in the same replacing mode as a pause, not appended like most commands.
  const int result = post(block, RkMessageQueue::kReplaceSameType);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "seekAsync exit, posUs:%lld, seekMode:%s\n",
              rkLogInt64(positionUs),
              getSeekModeName(seekMode));
  return result;
}

int RkDemuxerThreadAPI::startBufferingAsync(bool bufferAfterSeekPause) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startBufferingAsync enter, bufferAfterSeekPause:%d.\n",
              bufferAfterSeekPause ? 1 : 0);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_START_BUFFERING;
  block.bParam = bufferAfterSeekPause;
  const int result = post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startBufferingAsync exit, bufferAfterSeekPause:%d.\n",
              bufferAfterSeekPause ? 1 : 0);
  return result;
}

int RkDemuxerThreadAPI::stopFirstBufferingAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stopFirstBufferingAsync enter\n");
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_STOP_FIRST_BUFFERING;
  const int result = post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "stopFirstBufferingAsync exit\n");
  return result;
}

// The track goes in the wrapper, the id and mode in the block. If the wrapper can't be allocated,
// no message is posted and the worker keeps its current source.
void RkDemuxerThreadAPI::switchDataSourceAsync(const RkDataSourceTrack& track, int dataSourceId, int switchMode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "switchDataSourceAsync enter, dataSourceID:%d switchDefMode:%d\n",
              dataSourceId, switchMode);
  auto* wrapper = new (std::nothrow) RkDemuxerThread::DataSourceParamWrapper();
  if (wrapper) {
    wrapper->track = track;
    RkMessageQueue::MessageBlock block;
    block.msgType = MSG_SWITCH_DATA_SOURCE;
    block.pParamsObject = wrapper;
    block.nParam2 = dataSourceId;
    block.nParam3 = switchMode;
    post(block, RkMessageQueue::kAppend);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "switchDataSourceAsync exit\n");
}

// The range is sent along even when loopback is false, and start and end aren't compared here.
void RkDemuxerThreadAPI::setLoopbackAsync(bool loopback, int64_t loopStartUs, int64_t loopEndUs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setLoopbackAsync enter\n");
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_LOOPBACK;
  block.bParam = loopback;
  block.lParam1 = loopStartUs;
  block.lParam2 = loopEndUs;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setLoopbackAsync exit\n");
}

void RkDemuxerThreadAPI::setOptionLongAsync(int optionId, int64_t lParam1, int64_t lParam2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setOptionLongAsync enter, optionID:%d, lParam1:%lld, lParam2:%lld\n",
              optionId, rkLogInt64(lParam1), rkLogInt64(lParam2));
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SET_OPTION;
  block.nParam2 = optionId;
  block.lParam1 = lParam1;
  block.lParam2 = lParam2;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "setOptionLongAsync exit\n");
}

void RkDemuxerThreadAPI::addAudioTrackAsync(const RkDataSourceTrack& track) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "addAudioTrackAsync enter uniqueId = %d\n", track.uniqueId);
  // Preset so that a failed allocation logs this code; the log is the only place the result
  // appears, as the method returns nothing.
  int result = RK_ERROR_GENERAL_NO_MEMORY;
  auto* wrapper = new (std::nothrow) RkDemuxerThread::DataSourceParamWrapper();
  if (wrapper) {
    wrapper->track = track;
    RkMessageQueue::MessageBlock block;
    block.msgType = MSG_ADD_AUDIO_TRACK;
    block.pParamsObject = wrapper;
    result = post(block, RkMessageQueue::kAppend);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "addAudioTrackAsync exit hr=%d\n", result);
}

void RkDemuxerThreadAPI::switchAudioTrackAsync(int uniqueId, int switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "switchAudioTrackAsync enter\n");
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SWITCH_AUDIO_TRACK;
  block.nParam2 = uniqueId;
  // Goes in the 64-bit field because the worker's onSwitchAudioTrack() takes the index as int64_t.
  block.lParam1 = switchIndex;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "switchAudioTrackAsync exit\n");
}

void RkDemuxerThreadAPI::selectProgramAsync(int programIndex, int switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "selectProgramAsync enter\n");
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SELECT_PROGRAM;
  block.nParam2 = programIndex;
  block.nParam3 = switchIndex;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "selectProgramAsync exit\n");
}

// The type and stream index fill nParam2 and nParam3, so the switch index moves to lParam1;
// selectProgramAsync() has room for it in nParam3. The handler must read the fields by this
// layout.
void RkDemuxerThreadAPI::selectTrackAsync(int mediaType, int streamIndex, int switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "selectTrackAsync enter, mediaType=%s, streamIndex=%d, switchIndex=%d",
              demuxerThreadAPIMediaTypeWord(mediaType), streamIndex, switchIndex);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_SELECT_TRACK;
  block.nParam2 = mediaType;
  block.nParam3 = streamIndex;
  block.lParam1 = switchIndex;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "selectTrackAsync exit\n");
}

void RkDemuxerThreadAPI::deselectTrackAsync(int mediaType, int streamIndex, int switchIndex) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "deselectTrackAsync enter, mediaType=%s, streamIndex=%d, switchIndex=%d",
              demuxerThreadAPIMediaTypeWord(mediaType), streamIndex, switchIndex);
  RkMessageQueue::MessageBlock block;
  block.msgType = MSG_DESELECT_TRACK;
  // Same fields as in selectTrackAsync(): media type first, then stream index.
  block.nParam2 = mediaType;
  block.nParam3 = streamIndex;
  post(block, RkMessageQueue::kAppend);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "deselectTrackAsync exit\n");
}
