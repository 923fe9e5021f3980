// The worker's buffering with its demuxers (first buffering after prepare,
// buffering when a queue runs empty) and its timers: a buffering ends when
// every active demuxer is done or at its end; the preload timer ends a first
// buffering that takes longer than half a second; the prepare and buffering
// timers end in an error.
#include "media/core/player/IRkPlayerStateCallback.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/utils/RkTimeUtils.h"

using BufferingBlock = RkMessageQueue::MessageBlock;

int32_t RkPlayerThreadWorker::handleBufferingEvent(BufferingBlock& block) {
  switch (block.msgType) {
    case RK_PLAYER_MSG_CB_DEMUXER_BUFFER_EMPTY:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Buffer is Empty, playerWorkerApiState:%s\n", stateName());
      if (m_bufferStrategy != 0) startBuffering(false);
      return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_EOF_REACHED: onDemuxerEofReached(); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_BUFFERING_DONE: onBufferingDone(); return 0;
    case RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE: onFirstBufferingDone(); return 0;
    default: return 0;
  }
}

void RkPlayerThreadWorker::resetBufferingCounters() {
  m_activeBufferingDemuxers = 0;
  m_eofCount = 0;
  m_bufferingDoneCount = 0;
}

void RkPlayerThreadWorker::startBuffering(bool isSeek) {
  if (m_allEof) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "eof reached, will not startbuffering.\n");
    return;
  }
  if (!m_continueBufferingOnPause && (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED ||
                                      m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARED)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Disable buffering on pause, state:%s, will not startbuffering.\n",
                stateName());
    return;
  }
  const auto contexts = static_cast<int32_t>(m_avThreadCtxList.size());
  if (m_isWaitingBufferingDone || m_firstBuffering) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "buffering is going on,isSeek:%d CtxListSize:%d\n", isSeek ? 1 : 0,
                contexts);
    if (isSeek) restartDemuxerBuffering(true);
    return;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "startBuffering isSeek:%d CtxListSize:%d\n", isSeek ? 1 : 0,
              contexts);
  restartDemuxerBuffering(isSeek);
  if (m_activeBufferingDemuxers == 0) return;
  m_isWaitingBufferingDone = true;
  m_avSyncManager->pause();
  if (m_audioRenderManager) m_audioRenderManager->pause();
  m_reports.sendInfoLong0(INFO_LONG0_BUFFERING_START);
  m_bufferingTimerId =
      startTimerWithThread(rkSaturatingMsToUs(m_initConfig.getLong(rk_init_config::bufferingTimeOutMs)));
}

void RkPlayerThreadWorker::restartDemuxerBuffering(bool isSeek) {
  resetBufferingCounters();
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (!context.demuxer) continue;
    ++m_activeBufferingDemuxers;
    context.demuxer->startBufferingAsync(isSeek);
  }
}

void RkPlayerThreadWorker::onDemuxerEofReached() {
  ++m_eofCount;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "get %d eofs from demuxer, playerWorkerApiState:%s, total active buffering demuxers:%d\n", m_eofCount,
              stateName(), m_activeBufferingDemuxers);
  if (m_eofCount >= m_activeBufferingDemuxers) m_allEof = true;
  if (m_isWaitingBufferingDone && m_bufferingDoneCount + m_eofCount >= m_activeBufferingDemuxers) endBuffering();
}

void RkPlayerThreadWorker::onBufferingDone() {
  ++m_bufferingDoneCount;
  RK_CORE_LOG(
      RK_LOG_LEVEL_INFO, m_logTag.c_str(),
      "onBufferingDone count:%d, playerWorkerApiState:%s m_isWaitingBufferingDone:%d activeBufferingCtxCnt:%d\n",
      m_bufferingDoneCount, stateName(), m_isWaitingBufferingDone ? 1 : 0, m_activeBufferingDemuxers);
  if (!m_isWaitingBufferingDone) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onBufferingDone handled already, ingore this one, playerWorkerApiState:%s\n", stateName());
    return;
  }
  if (m_bufferingDoneCount + m_eofCount < m_activeBufferingDemuxers) return;
  endBuffering();
}

void RkPlayerThreadWorker::endBuffering() {
  m_isWaitingBufferingDone = false;
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_STARTED) {
    if (m_audioRenderManager) m_audioRenderManager->play();
    m_avSyncManager->resume();
  }
  resetBufferingCounters();
  m_reports.sendInfoLong0(INFO_LONG0_BUFFERING_END);
  onSeekBufferingEnded();
  stopTimer(m_bufferingTimerId);
}

void RkPlayerThreadWorker::onFirstBufferingDone() {
  ++m_bufferingDoneCount;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onFirstBufferingDone cnt:%d, active buffering cnt:%d\n",
              m_bufferingDoneCount, m_activeBufferingDemuxers);
  if (m_firstBuffering && m_bufferingDoneCount + m_eofCount >= m_activeBufferingDemuxers) {
    resetBufferingCounters();
    m_firstBuffering = false;
    if (m_stageCallbacks.playerState) m_stageCallbacks.playerState->onPrepareResult(0);
    m_reports.sendASyncCallResult(ASYNC_CALL_PREPARE, 0, 0);
    const int64_t costUs = tickUs() - m_firstBufferingStartUs;
    postPlainEvent(kEventPrepareFinished);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onPrepare finished\nonFirstBufferingDone complete, playerWorkerApiState:%sm_isWaitingBufferingDone:%d "
                "FirstBufferingCost:%lld us\n",
                stateName(), m_isWaitingBufferingDone ? 1 : 0, rkLogInt64(costUs));
  }
  stopTimer(m_preloadTimerId);
}

void RkPlayerThreadWorker::onTimerTimeout(BufferingBlock& block) {
  const int32_t timerId = block.nParam2;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "TimerThread timeout thread %p, timerId %d\n", block.pParam,
              timerId);
  if (timerId == -1 || block.pParam != m_timerThread.get()) return;
  const int64_t nowUs = tickUs();
  if (timerId == m_preloadTimerId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPreloadTimerTimeout at-time:%lldus \n", rkLogInt64(nowUs));
    if (m_firstBuffering) {
      // The posted report ends first buffering: no demuxer counts as active.
      resetBufferingCounters();
      RkMessageQueue::MessageBlock done;
      done.msgType = RK_PLAYER_MSG_CB_DEMUXER_FIRST_BUFFERING_DONE;
      if (m_queue) m_queue->postMessage(done, RkMessageQueue::kCallbackList, RkMessageQueue::kAppend);
      for (RkPlayerTrackContext& context : m_avThreadCtxList) {
        if (context.demuxer) context.demuxer->stopFirstBufferingAsync();
      }
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "first buffering timeout!!! endtime:%lld us\n",
                  rkLogInt64(nowUs));
    }
    stopTimer(m_preloadTimerId);
  } else if (timerId == m_prepareTimerId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onPrepareTimerTimeout at-time:%lldus \n", rkLogInt64(nowUs));
    // The player leaves PREPARING with the error, as after a failed prepare.
    if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARING && m_stageCallbacks.playerState)
      m_stageCallbacks.playerState->onPrepareResult(RK_ERROR_PLAYER_PREPARE_TIMEOUT);
    m_reports.sendError(RK_ERROR_PLAYER_PREPARE_TIMEOUT, -1);
    stopTimer(m_prepareTimerId);
  } else if (timerId == m_bufferingTimerId) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "onBufferingTimerTimeout at-time:%lldus, playerWorkerApiState:%s\n", rkLogInt64(nowUs), stateName());
    resetBufferingCounters();
    m_reports.sendError(RK_ERROR_PLAYER_BUFFERING_TIMEOUT, -1);
    stopTimer(m_bufferingTimerId);
  } else if (timerId == m_adaptiveTimerId) {
    onAdaptiveSwitchEvent();
  }
}
