// The player's queries (the caller waits for the value; 0 or null when the
// task could not run), the snapshot and the download controls.
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/api/IRkImage.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/RkParamBuilders.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerLog.h"
#include "media/common/RkThreadSafeScheduler.h"

namespace {

// The code a failed snapshot reaches the host with.
constexpr int32_t kCaptureFailed = 1310102;
// The adapter's option that lets the core's download go on (1) or pause (0).
constexpr int32_t kDownloadOption = 1100;

// Truncated toward zero; a figure outside int64 stops at its end.
int64_t truncatedMs(double ms) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (ms >= kLimit) return INT64_MAX;
  if (ms < -kLimit) return INT64_MIN;
  return static_cast<int64_t>(ms);
}

}  // namespace

int64_t RkPlayer::GetPropertyLong(int32_t id) {
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetPropertyLong",
                    [&value, id](RkPlayer& player) { value = player.m_adapter->GetPropertyLong(id); })
             ? value
             : 0;
}

void RkPlayer::GetPropertyString(int32_t id, platform::com::BSTR* out) {
  // Nowhere to put a text: nothing to ask.
  if (!out) return;
  RunAndWait(u"RkPlayer::GetPropertyString",
             [id, out](RkPlayer& player) { player.m_adapter->GetPropertyString(id, out); });
}

int64_t RkPlayer::GetDurationMs() {
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetDurationMs",
                    [&value](RkPlayer& player) { value = player.m_adapter->GetDurationMs(); })
             ? value
             : 0;
}

int64_t RkPlayer::GetCurrentPositionMs() {
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetCurrentPositionMs",
                    [&value](RkPlayer& player) { value = player.m_adapter->GetCurrentPositionMs(); })
             ? value
             : 0;
}

int64_t RkPlayer::GetBufferedDurationMs() {
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetBufferedDurationMs",
                    [&value](RkPlayer& player) {
                      // Without the outside library the core knows how far the media is there.
                      if (!player.m_downloadProxy->IsProxyInUse()) {
                        value = player.m_adapter->GetAvailablePlayDurationMs();
                      } else if (player.m_downloadedAmount > 0 && player.m_totalAmount > 0) {
                        // The duration's downloaded share. The amounts come
                        // from the outside library: no ratio may overflow.
                        value = truncatedMs(static_cast<double>(player.GetDurationMs()) *
                                            (static_cast<double>(player.m_downloadedAmount) /
                                             static_cast<double>(player.m_totalAmount)));
                      } else {
                        value = player.m_playableDurationMs;
                      }
                    })
             ? value
             : 0;
}

RkPlayerState RkPlayer::GetPlayerState() {
  RkPlayerState state = RK_PLAYER_STATE_IDLE;
  return RunAndWait(u"RkPlayer::GetPlayerState",
                    [&state](RkPlayer& player) { state = player.m_adapter->GetPlayerState(); })
             ? state
             : RK_PLAYER_STATE_IDLE;
}

int32_t RkPlayer::GetVideoWidth() {
  int32_t value = 0;
  return RunAndWait(u"RkPlayer::GetVideoWidth",
                    [&value](RkPlayer& player) { value = player.m_adapter->GetVideoWidth(); })
             ? value
             : 0;
}

int32_t RkPlayer::GetVideoHeight() {
  int32_t value = 0;
  return RunAndWait(u"RkPlayer::GetVideoHeight",
                    [&value](RkPlayer& player) { value = player.m_adapter->GetVideoHeight(); })
             ? value
             : 0;
}

IRkPresenter* RkPlayer::GetPresenter() {
  IRkPresenter* presenter = nullptr;
  return RunAndWait(u"RkPlayer::GetPresenter",
                    [&presenter](RkPlayer& player) { presenter = player.m_adapter->GetPresenter(); })
             ? presenter
             : nullptr;
}

void RkPlayer::CaptureVideo(int64_t opaque) {
  try {
    // Snapshots never wait behind the API scheduler's tasks: they have a
    // scheduler of their own, made on the first request.
    std::call_once(m_captureSchedulerOnce, [this] { m_captureScheduler = CreateThreadSafeScheduler(); });
    // The task's reference keeps the adapter, and with it its core player,
    // alive beside a ReleasePlayer running on the API thread.
    auto self = std::make_shared<std::shared_ptr<RkPlayer>>(HoldSelf());
    // The snapshot may hold the player's last reference: counted until the
    // task has let go of it, so the library's teardown waits for its end.
    auto pending = std::make_shared<RkPendingReleases::Token>(RkPendingReleases::Get().Begin());
    pplx::create_task(
        [self, opaque, pending] {
          (*self)->RunCapture(opaque, *self);
          self->reset();
        },
        pplx::task_options(m_captureScheduler));
  } catch (...) {
    RK_PLAYER_LOG(ERROR, "CaptureVideo", u"CaptureVideo, the task could not be queued");
  }
}

void RkPlayer::RunCapture(int64_t opaque, std::shared_ptr<RkPlayer>& self) {
  try {
    IRkImage* image = nullptr;
    m_adapter->CaptureVideo(opaque, &image);
    if (image) {
      m_listenersMgr->OnCaptureVideoSuccess(this, image, opaque);
      image->Release();
    } else {
      m_listenersMgr->OnCaptureVideoFailed(this, kCaptureFailed, opaque);
    }
  } catch (...) {
    RK_PLAYER_LOG(ERROR, "CaptureVideo", u"CaptureVideo, the task failed");
  }
  // The reference goes back at the task's end; the player may end here, on
  // the capture thread.
  self.reset();
}

void RkPlayer::PauseDownload() {
  RK_PLAYER_LOG(INFO, "PauseDownload", u"api call: PauseDownload");
  Post(u"RkPlayer::PauseDownload", [](RkPlayer& player) {
    IRkOptionalParam* option = RkBuildLongParam(kDownloadOption, 0);
    if (option) player.m_adapter->SetPlayerOptionalParam(option);
    player.m_downloadProxy->PauseDownload();
    if (option) option->Release();
  });
}

void RkPlayer::ResumeDownload() {
  RK_PLAYER_LOG(INFO, "ResumeDownload", u"api call: ResumeDownload");
  Post(u"RkPlayer::ResumeDownload", [](RkPlayer& player) {
    IRkOptionalParam* option = RkBuildLongParam(kDownloadOption, 1);
    if (option) player.m_adapter->SetPlayerOptionalParam(option);
    player.m_downloadProxy->ResumeDownload();
    if (option) option->Release();
  });
}

void RkPlayer::UpdateDownloadMediaAsset(IRkMediaAsset* asset) { m_downloadProxy->UpdateMediaAsset(asset); }
