// The adapter's events and frames as the player handles them: the download
// proxy's play state, the plug-ins' maps, the assets and audio-track tasks,
// then the hand-over to the listeners manager, which delivers to the host.
#include <pplx/pplxtasks.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/RkHeldArgument.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerEventValues.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerLog.h"
#include "media/api/RkPlayerWeakLink.h"
#include "media/api/RkProxyErrorCode.h"
#include "support/TextConv.h"

namespace {

// Reported just before OnPrepared: whether the download proxy serves the play.
constexpr int32_t kInfoProxyActive = 1009;
// The loss of the player host, reported on a process manager's thread.
constexpr int32_t kEventsErrorTypeHostLost = 1001;
constexpr int32_t kEventsErrorCodeHostLost = 11090101;
// The type of an error the download proxy explains with its own code.
constexpr int32_t kEventsErrorTypeDownloadProxy = 4000;

constexpr int32_t kEventsMapError = 108;
constexpr int32_t kEventsMapSeekComplete = 110;
constexpr int32_t kEventsMapCompletion = 111;

bool reportedOffApiThread(int32_t info) {
  return info == rk_player_event::kInfoMediaObject || info == rk_player_event::kInfoHlsPrivateTag ||
         info == rk_player_event::kInfoOtherObject;
}

void putEndTime(IRkMap& map, int64_t timeMs) { map.SetInt64(u"RkEventInfoKeyEndTime", timeMs); }

// After a seek or a wait for data: playing again, or held by a pause.
int32_t proxyStateAfterWait(IRkPlayerAdapter& adapter) {
  return adapter.GetPlayerState() == RK_PLAYER_STATE_STARTED ? rk_player_event::kProxyPlaying
                                                             : rk_player_event::kProxyPausedOrStopped;
}

}  // namespace

void RkPlayer::OnPrepared() {
  RK_PLAYER_LOG(INFO, "OnPrepared", u"callback: OnPrepared");
  ReportPrepared();
  m_listenersMgr->OnInfo(this, kInfoProxyActive, m_downloadProxy->IsProxyEnabled() ? 1 : 0, 0, nullptr);
  m_listenersMgr->OnPrepared(this);
}

void RkPlayer::OnCompletion() {
  RK_PLAYER_LOG(INFO, "OnCompletion", u"callback: OnCompletion");
  DispatchPluginEvent(kEventsMapCompletion, [](IRkMap& map) { putEndTime(map, CurrentTimeMs()); });
  m_listenersMgr->OnCompletion(this);
}

void RkPlayer::OnSeekComplete() {
  RK_PLAYER_LOG(INFO, "OnSeekComplete", u"callback: OnSeekComplete");
  m_downloadProxy->SetProxyPlayState(proxyStateAfterWait(*m_adapter));
  DispatchPluginEvent(kEventsMapSeekComplete, [](IRkMap& map) { putEndTime(map, CurrentTimeMs()); });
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
  if (!reportedOffApiThread(info)) {
    HandleInfo(info, param1, param2, params);
    return;
  }
  // The object is lent for this call only: the queued event holds its own.
  RunReportedEventOnApiThread(u"RkPlayer::OnInfo", [=, held = rkHoldArgument(params)](RkPlayer& player) mutable {
    player.HandleInfo(info, param1, param2, held.get());
    held.reset();
  });
}

void RkPlayer::OnError(int32_t errorType, int32_t errorCode) {
  RK_PLAYER_LOG(INFO, "OnError", u"callback: error_type=%d, error_code=%d", errorType, errorCode);
  if (errorType == kEventsErrorTypeHostLost && errorCode == kEventsErrorCodeHostLost) {
    RunReportedEventOnApiThread(u"RkPlayer::OnError",
                                [=](RkPlayer& player) { player.HandleError(errorType, errorCode); });
    return;
  }
  HandleError(errorType, errorCode);
}

void RkPlayer::HandleInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) {
  UpdateForInfo(info);
  if (info == rk_player_event::kInfoDefinitionSwitched) {
    // The opaque of the finished switch comes only with its parameters.
    if (auto* result = dynamic_cast<IRkPlayerAsyncCallMsgParams*>(params)) {
      m_downloadProxy->FinishSwitchDefinition(result->GetOpaque());
    }
  } else if (info == rk_player_event::kInfoBufferingStart) {
    m_downloadProxy->SetProxyPlayState(rk_player_event::kProxyBuffering);
  } else if (info == rk_player_event::kInfoBufferingEnd) {
    m_downloadProxy->SetProxyPlayState(proxyStateAfterWait(*m_adapter));
  }
  ReportInfo(info, param1, param2, params);
  m_listenersMgr->OnInfo(this, info, param1, param2, params);
}

void RkPlayer::HandleError(int32_t errorType, int32_t errorCode) {
  int32_t reportedType = errorType;
  int32_t reportedCode = errorCode;
  const char16_t* proxyText = m_downloadProxy->GetPlayTaskText();
  if (proxyText && *proxyText) {
    if (const std::optional<int32_t> proxyCode = rk_lorvex::rkParseProxyErrorCode(proxyText)) {
      reportedType = kEventsErrorTypeDownloadProxy;
      reportedCode = *proxyCode;
    } else {
      // No code to hand on: the host gets the adapter's error, the text is kept here.
      RK_PLAYER_LOG(WARNING, "OnError", u"the download proxy's error text is no code: \"%ls\"", proxyText);
    }
  }
  m_downloadProxy->SetProxyPlayState(rk_player_event::kProxyAfterError);
  m_downloadProxy->PauseDownload();
  // The adapter's own code, whatever the host is told.
  DispatchPluginEvent(kEventsMapError,
                      [errorCode](IRkMap& map) { map.SetInt32(u"RkEventInfoKeyErrorCode", errorCode); });
  m_listenersMgr->OnError(this, reportedType, reportedCode, 0, 0);
}

void RkPlayer::RunReportedEventOnApiThread(const char16_t* function, Body event) {
  try {
    // The queued event holds the link, not the player: a player released
    // meanwhile is not kept alive for it, and one that is gone is not reached.
    auto captures =
        std::make_shared<TaskCaptures>(TaskCaptures{nullptr, std::move(event), RkPendingReleases::Get().Begin()});
    pplx::create_task(
        [link = m_weakLink, captures, function] {
          // The link holds only players; Hold added the reference that RunBody gives back.
          auto* player = static_cast<RkPlayer*>(link->Hold());
          try {
            if (player) captures->self.reset(player, [](RkPlayer* held) { held->ReleaseTarget(); });
          } catch (...) {
            // Not kept: the deleter has given the reference back.
            player = nullptr;
          }
          if (player && !player->m_detachedFromAdapter) {
            RunBody(captures->self, function, captures->body);
            return;
          }
          // Dropped: its held objects go back now.
          captures->body = nullptr;
          captures->self.reset();
        },
        pplx::task_options(m_apiScheduler));
  } catch (const std::exception& error) {
    RK_PLAYER_LOG(ERROR, "RunReportedEventOnApiThread", u"%ls, the event could not be queued: %ls", function,
                  support::utf8ToUtf16(error.what()).c_str());
  }
}

void RkPlayer::OnAudioFrame(IRkAudioFrameBuffer* frame) { m_listenersMgr->OnAudioFrameOut(this, frame); }

void RkPlayer::OnVideoFrame(IRkVideoFrameBuffer* frame) { m_listenersMgr->OnVideoFrameOut(this, frame); }
