/*
 * Turns the calls of the subtitle worker into messages for a demuxer thread. The constructor picks
 * the thread: one with an FFmpeg demuxer for an external source, the pass-through thread for other
 * source types. The methods fill a message block through post and append it to the thread's queue.
 * A returned code speaks only for the posting; the outcome of a prepare, pause or seek comes later
 * through IDemuxerCallback.
 */
#include "media/core/subtitle/RkSubtitleDemuxerThreadAPI.h"

#include <new>

#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/subtitle/RkSubtitleDemuxerThread.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/subtitle/RkSubtitlePassThroughDemuxerThread.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

using Base = RkSubtitleDemuxerThreadBase;

RkSubtitleDemuxerThreadAPI::RkSubtitleDemuxerThreadAPI(int sourceType, int32_t playerId, int32_t trackIndex)
    : m_tag("player" + std::to_string(playerId) + "#subtitleTrack" + std::to_string(trackIndex) +
            "#DemuxerThreadAPI") {
  if (sourceType == RkSubtitleLoadParams::kExternal) {
    // Both allocations may yield null instead of throwing. A null demuxer is passed on and makes
    // the prepare fail with a no-memory code; a null thread makes post return "not initialized".
    std::unique_ptr<RkFFmpegDemuxer> demuxer(new (std::nothrow) RkFFmpegDemuxer());
    m_thread.reset(new (std::nothrow) RkSubtitleDemuxerThread(playerId, trackIndex, std::move(demuxer)));
  } else {
    m_thread.reset(new (std::nothrow) RkSubtitlePassThroughDemuxerThread(playerId, trackIndex));
  }
}

RkSubtitleDemuxerThreadAPI::~RkSubtitleDemuxerThreadAPI() { m_thread.reset(); }

// Takes over `params` in every case: it is deleted here when there is no queue and otherwise goes
// along with the message. Callers must not use it after the call.
int RkSubtitleDemuxerThreadAPI::post(int32_t type, bool sync, int64_t l1, int64_t l2, bool b,
                                     IRkMessageParamsObject* params) {
  RkMessageQueue* queue = m_thread ? m_thread->messageQueue() : nullptr;
  if (!queue) {
    delete params;
    return RK_ERROR_GENERAL_NOT_INITIALIZED;
  }
  RkMessageQueue::MessageBlock block;
  block.msgType = type;
  block.bSync = sync;
  block.lParam1 = l1;
  block.lParam2 = l2;
  block.bParam = b;
  block.pParamsObject = params;
  return queue->postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
}

int RkSubtitleDemuxerThreadAPI::PrepareAsync(const std::string& url, const HttpHeaders& headers,
                                             RkDemuxerPacketQueue* sink, IDemuxerCallback* callback,
                                             IRkDemuxerInterruptCallback* interruptCallback) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "PrepareAsync enter\n");
  int result;
  auto* params = new (std::nothrow) Base::OpenParamsWrapper();
  if (!params) {
    result = RK_ERROR_GENERAL_NO_MEMORY;
  } else {
    // The URL and headers are copied because the message is handled after this call has returned.
    // The sink and the callbacks stay plain pointers that the thread goes on using, so they must
    // outlive its work.
    params->url = url;
    params->headers = headers;
    params->sink = sink;
    params->callback = callback;
    params->interruptCallback = interruptCallback;
    result = post(Base::MSG_PREPARE, false, 0, 0, false, params);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "PrepareAsync exit, errCode:%d\n", result);
  return result;
}

// Belongs after PrepareAsync: an external thread that is started without a sink finds nothing to
// read and goes idle again.
int RkSubtitleDemuxerThreadAPI::StartAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "StartAsync enter\n");
  const int result = post(Base::MSG_START, false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "StartAsync exit, errCode:%d\n", result);
  return result;
}

void RkSubtitleDemuxerThreadAPI::PauseAsync() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "[Sub]3.2 PauseAsync enter\n");
  post(Base::MSG_PAUSE, false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "PauseAsync exit\n");
}

void RkSubtitleDemuxerThreadAPI::SeekAsync(int64_t positionUs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "[Sub]3.2 SeekAsync enter, pos=%lld\n",
              static_cast<long long>(positionUs));
  // The position travels in lParam1 in microseconds, where OnSeek reads it: 5 seconds is 5000000.
  post(Base::MSG_SEEK, false, positionUs);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "SeekAsync exit\n");
}

void RkSubtitleDemuxerThreadAPI::SetLoopbackAsync(bool loop, int64_t startUs, int64_t endUs) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(),
              "SetLoopbackAsync enter, loop_back:%d, start_time:%lld, end_time:%lld\n", loop ? 1 : 0,
              static_cast<long long>(startUs), static_cast<long long>(endUs));
  // The start goes into lParam1, the end into lParam2 and the loop switch into bParam.
  post(Base::MSG_SETLOOPBACK, false, startUs, endUs, loop);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "SetLoopbackAsync exit\n");
}

void RkSubtitleDemuxerThreadAPI::Stop() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "Stop enter\n");
  // The only message posted with bSync set. For an external source its handler closes the demuxer
  // and ends in the exit state, so this has to be the last request.
  post(Base::MSG_STOP, true);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "Stop exit\n");
}
