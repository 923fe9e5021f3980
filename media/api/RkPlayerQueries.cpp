// The player's queries (the caller waits for the value; 0 or null when the
// task could not run), the snapshot and the download controls.
#include <pplx/pplxtasks.h>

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

}  // namespace

int64_t RkPlayer::GetPropertyLong(int32_t id) {
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetPropertyLong",
                    [&value, id](RkPlayer& player) { value = player.m_adapter->GetPropertyLong(id); })
             ? value
             : 0;
}

void RkPlayer::GetPropertyString(int32_t id, platform::com::BSTR* out) {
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
  // The download proxy's own figures take over once it can say that it is in
  // use; until then the adapter's available position answers.
  int64_t value = 0;
  return RunAndWait(u"RkPlayer::GetBufferedDurationMs",
                    [&value](RkPlayer& player) { value = player.m_adapter->GetAvailablePlayDurationMs(); })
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
  std::shared_ptr<pplx::scheduler_interface> scheduler;
  {
    // Hosts may ask from several threads: one capture scheduler for all.
    std::lock_guard lock(m_captureSchedulerLock);
    if (!m_captureScheduler) m_captureScheduler = CreateThreadSafeScheduler();
    scheduler = m_captureScheduler;
  }
  try {
    pplx::create_task(
        [self = HoldSelf(), opaque] {
          try {
            IRkImage* image = nullptr;
            self->m_adapter->CaptureVideo(opaque, &image);
            if (image) {
              self->m_listenersMgr->OnCaptureVideoSuccess(self.get(), image, opaque);
              image->Release();
            } else {
              self->m_listenersMgr->OnCaptureVideoFailed(self.get(), kCaptureFailed, opaque);
            }
          } catch (...) {
            RK_SDK_LOG(ERROR, self->m_logTag.GetTagStr(), u"RkPlayer::CaptureVideo", u"CaptureVideo, the task failed");
          }
        },
        pplx::task_options(scheduler));
  } catch (...) {
    RK_PLAYER_LOG(ERROR, "CaptureVideo", u"CaptureVideo, the task could not be queued");
  }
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
