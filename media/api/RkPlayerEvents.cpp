// The adapter's events and frames as the player hands them to its listeners
// manager, which delivers them to the host.
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerLog.h"

namespace {

// Reported just before OnPrepared: whether the download proxy serves the play.
constexpr int32_t kInfoProxyActive = 1009;

}  // namespace

void RkPlayer::OnPrepared() {
  RK_PLAYER_LOG(INFO, "OnPrepared", u"callback: OnPrepared");
  m_listenersMgr->OnInfo(this, kInfoProxyActive, m_downloadProxy->IsProxyEnabled() ? 1 : 0, 0, nullptr);
  m_listenersMgr->OnPrepared(this);
}

void RkPlayer::OnCompletion() {
  RK_PLAYER_LOG(INFO, "OnCompletion", u"callback: OnCompletion");
  m_listenersMgr->OnCompletion(this);
}

void RkPlayer::OnSeekComplete() {
  RK_PLAYER_LOG(INFO, "OnSeekComplete", u"callback: OnSeekComplete");
  m_listenersMgr->OnSeekComplete(this);
}

void RkPlayer::OnStateChange(int32_t previousState, int32_t currentState) {
  RK_PLAYER_LOG(INFO, "OnStateChange", u"callback: OnStateChange, pre_state=%d, cur_state=%d", previousState,
                currentState);
  m_listenersMgr->OnStateChange(this, previousState, currentState);
}

void RkPlayer::OnVideoSizeChanged(int32_t width, int32_t height) {
  RK_PLAYER_LOG(INFO, "OnVideoSizeChanged", u"callback: OnVideoSizeChanged, width=%d, height=%d", width, height);
  m_listenersMgr->OnVideoSizeChanged(this, width, height);
}

void RkPlayer::OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) {
  RK_PLAYER_LOG(INFO, "OnInfo", u"callback: OnInfo, msg=%d, extra1=%lld, extra2=%lld", info,
                static_cast<long long>(param1), static_cast<long long>(param2));
  m_listenersMgr->OnInfo(this, info, param1, param2, params);
}

void RkPlayer::OnError(int32_t errorType, int32_t errorCode) {
  RK_PLAYER_LOG(INFO, "OnError", u"callback: error_type=%d, error_code=%d", errorType, errorCode);
  m_listenersMgr->OnError(this, errorType, errorCode, 0, 0);
}

void RkPlayer::OnAudioFrame(IRkAudioFrameBuffer* frame) { m_listenersMgr->OnAudioFrameOut(this, frame); }

void RkPlayer::OnVideoFrame(IRkVideoFrameBuffer* frame) { m_listenersMgr->OnVideoFrameOut(this, frame); }
