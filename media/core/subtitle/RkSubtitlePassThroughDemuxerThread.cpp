/*
 * Answers prepare, pause and seek at once through the callback, without opening or reading
 * anything; start is only logged. The callback arrives with the prepare message, so earlier
 * commands go unreported.
 */
#include "media/core/subtitle/RkSubtitlePassThroughDemuxerThread.h"

#include <vector>

#include "media/core/utils/RkCoreLog.h"

RkSubtitlePassThroughDemuxerThread::RkSubtitlePassThroughDemuxerThread(int32_t playerId, int32_t trackIndex)
    : RkSubtitleDemuxerThreadBase(playerId, trackIndex) {
  // Started in this constructor's body, when the handlers below are already the ones virtual calls
  // reach.
  startThread();
}

// Stops the thread while this class's handlers still exist.
RkSubtitlePassThroughDemuxerThread::~RkSubtitlePassThroughDemuxerThread() { stopThread(); }

void RkSubtitlePassThroughDemuxerThread::OnPrepare(RkMessageQueue::MessageBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnPrepare\n");
  auto* params = dynamic_cast<OpenParamsWrapper*>(block.pParamsObject);
  // Kept for the later pause and seek reports; parameters of another type leave it unchanged.
  if (params) m_callback = params->callback;
  if (m_callback) {
    // Success is reported with an empty track list.
    std::vector<RkDemuxerTrackInfo> tracks;
    m_callback->OnPrepareSuccess(m_reportedTrackIndex, &tracks);
  }
}

void RkSubtitlePassThroughDemuxerThread::OnStart() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnStart\n"); }

void RkSubtitlePassThroughDemuxerThread::OnPause() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnPause\n");
  if (m_callback) m_callback->OnPauseComplete(m_reportedTrackIndex);
}

void RkSubtitlePassThroughDemuxerThread::OnSeek(RkMessageQueue::MessageBlock& block) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag().c_str(), "OnSeek, pos=%lld\n", static_cast<long long>(block.lParam1));
  if (m_callback) m_callback->OnSeekComplete(m_reportedTrackIndex);
}

void RkSubtitlePassThroughDemuxerThread::OnStop() { setThreadState(kExit); }
