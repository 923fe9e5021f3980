/*
 * Passes the worker's results, infos and errors on to the client's message callback, on the thread
 * that calls it. Reports are logged first, then checked against the worker's state and for a
 * callback, so the log also shows those that the client does not get. Error codes travel twice,
 * converted to an error type and as the raw code. The state is shared with the worker by
 * reference, so an error sent here changes it for both.
 */
#include "media/core/player/RkPlayerReportSender.h"

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/utils/RkCoreLog.h"

bool RkPlayerReportSender::droppedInError(const char* sender) const {
  if (m_workerState != RK_PLAYER_WORKER_STATE_ERROR) return false;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "%s, already in ERROR state, ingored\n", sender);
  return true;
}

void RkPlayerReportSender::sendASyncCallResult(int32_t callType, int64_t opaque, int32_t errorCode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendASyncCallResult:%s, opaque:%lld, errCode:%d.",
              asyncCallTypeToString(callType), rkLogInt64(opaque), errorCode);
  // The state is tested first, so the line about the drop is logged even when no callback is set.
  if (droppedInError("sendASyncCallResult") || !m_callback) return;
  m_callback->onASyncCallResult(callType, opaque, convertErrorCodeToErrorType(errorCode, -1), errorCode);
}

void RkPlayerReportSender::sendInfoLong0(int32_t infoType) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendInfoLong0:%s", infoTypeToString(infoType));
  if (droppedInError("sendInfoLong0") || !m_callback) return;
  // Unused values arrive as 0, so the client must go by the info type to know which values count.
  m_callback->onInfoLong(infoType, 0, 0);
}

void RkPlayerReportSender::sendInfoLong1(int32_t infoType, int64_t param1) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendInfoLong1:%s, param1:%lld.", infoTypeToString(infoType),
              rkLogInt64(param1));
  if (droppedInError("sendInfoLong1") || !m_callback) return;
  m_callback->onInfoLong(infoType, param1, 0);
}

void RkPlayerReportSender::sendInfoLong2(int32_t infoType, int64_t param1, int64_t param2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendInfoLong2:%s, param1:%lld, param2:%lld.",
              infoTypeToString(infoType), rkLogInt64(param1), rkLogInt64(param2));
  if (droppedInError("sendInfoLong2") || !m_callback) return;
  m_callback->onInfoLong(infoType, param1, param2);
}

void RkPlayerReportSender::sendInfoObject(int32_t infoType, void* object) {
  // SEI infos come with every frame that carries one: detail level only.
  const RkLogLevel level = infoType == INFO_OBJECT_VIDEO_SEI_INFO ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO;
  RK_CORE_LOG(level, m_logTag.c_str(), "sendInfoObject:%s", infoObjectTypeToString(infoType));
  if (droppedInError("sendInfoObject") || !m_callback) return;
  // The object is handed over as a bare pointer; the sender neither copies nor frees it.
  m_callback->onInfoObject(infoType, object);
}

void RkPlayerReportSender::sendError(int32_t errorCode, int32_t mediaType) {
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "sendError:%d\n", errorCode);
  if (droppedInError("sendError")) return;
  // Set even without a callback, and before onError runs: a further error or info sent from inside
  // that call is already dropped, and the client hears only the first error while the state lasts.
  m_workerState = RK_PLAYER_WORKER_STATE_ERROR;
  if (m_callback) m_callback->onError(convertErrorCodeToErrorType(errorCode, mediaType), errorCode);
}

void RkPlayerReportSender::sendDetailInfo(int32_t key, int64_t value1, int64_t value2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "sendDetailInfo:%s\n", detailInfoKeyToString(key));
  if (!m_callback) return;
  // Lives on the stack, so the pointer is valid only during the call; a client that needs the
  // values later must copy them.
  RkPlayerDetailInfo info;
  info.key = key;
  info.value1 = value1;
  info.value2 = value2;
  m_callback->onDetailInfo(&info);
}
