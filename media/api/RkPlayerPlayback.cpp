// The player's playback control: prepare, start, pause, stop, reset and the
// release of the core player, each keeping the download proxy in step and
// telling the plug-ins.
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkPluginManager.h"
#include "media/api/RkPendingReleases.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerAdapterRelay.h"
#include "media/api/RkPlayerListenersMgr.h"
#include "media/api/RkPlayerLog.h"

namespace {

constexpr int32_t kPlaybackEventPrepare = 102;
constexpr int32_t kPlaybackEventStart = 104;
constexpr int32_t kPlaybackEventPause = 106;
constexpr int32_t kPlaybackEventStop = 107;
constexpr int32_t kPlaybackEventRelease = 112;
constexpr int32_t kPlaybackEventReset = 113;

// Play states the download proxy passes on to its library.
constexpr int32_t kProxyPlaying = 0;
constexpr int32_t kProxyPausedOrStopped = 5;

// The player type reported with a prepare: the SDK player.
constexpr int32_t kPlayerTypeSdk = 1;

void putTime(IRkMap& map, const char16_t* key, int64_t timeMs) { map.SetInt64(key, timeMs); }

}  // namespace

void RkPlayer::PrepareAsync() {
  RK_PLAYER_LOG(INFO, "PrepareAsync", u"api call: PrepareAsync");
  Post(u"RkPlayer::PrepareAsync", [](RkPlayer& player) {
    player.m_adapter->PrepareAsync();
    player.m_downloadProxy->ResumeDownload();
    player.DispatchPluginEvent(kPlaybackEventPrepare, [&player](IRkMap& map) {
      map.SetString(u"RkEventInfoKeyPlayerUrl", player.m_playerUrl.c_str());
      map.SetInt32(u"RkEventInfoKeyPlayerType", kPlayerTypeSdk);
      putTime(map, u"RkEventInfoKeyStartTime", CurrentTimeMs());
    });
  });
}

void RkPlayer::Start() {
  RK_PLAYER_LOG(INFO, "Start", u"api call: Start");
  Post(u"RkPlayer::Start", [](RkPlayer& player) {
    player.m_adapter->Start();
    player.m_downloadProxy->SetProxyPlayState(kProxyPlaying);
    player.DispatchPluginEvent(kPlaybackEventStart,
                               [](IRkMap& map) { putTime(map, u"RkEventInfoKeyStartTime", CurrentTimeMs()); });
  });
}

void RkPlayer::Pause() {
  RK_PLAYER_LOG(INFO, "Pause", u"api call: Pause");
  Post(u"RkPlayer::Pause", [](RkPlayer& player) {
    player.m_adapter->Pause();
    player.m_downloadProxy->SetProxyPlayState(kProxyPausedOrStopped);
    player.DispatchPluginEvent(kPlaybackEventPause,
                               [](IRkMap& map) { putTime(map, u"RkEventInfoKeyEndTime", CurrentTimeMs()); });
  });
}

void RkPlayer::StopInternal() {
  m_adapter->Stop();
  // Paused, not stopped: a later prepare resumes them.
  m_downloadProxy->SetProxyPlayState(kProxyPausedOrStopped);
  m_downloadProxy->PauseDownload();
  DispatchPluginEvent(kPlaybackEventStop, [](IRkMap& map) { putTime(map, u"RkEventInfoKeyEndTime", CurrentTimeMs()); });
  m_playableDurationMs = -1;
  m_downloadedAmount = -1;
  m_totalAmount = -1;
}

void RkPlayer::Stop() {
  RK_PLAYER_LOG(INFO, "Stop", u"api call: Stop");
  RunAndWait(u"RkPlayer::Stop", [](RkPlayer& player) { player.StopInternal(); });
}

void RkPlayer::StopAsync() {
  RK_PLAYER_LOG(INFO, "StopAsync", u"api call: StopAsync");
  Post(u"RkPlayer::StopAsync", [](RkPlayer& player) {
    player.StopInternal();
    player.m_listenersMgr->OnStopAsyncComplete(&player);
  });
}

void RkPlayer::Reset() {
  RK_PLAYER_LOG(INFO, "Reset", u"api call: Reset");
  RunAndWait(u"RkPlayer::Reset", [](RkPlayer& player) {
    player.m_adapter->Reset();
    player.m_downloadProxy->StopDownload();
    player.DispatchPluginEvent(kPlaybackEventReset,
                               [](IRkMap& map) { putTime(map, u"RkEventInfoKeyEndTime", CurrentTimeMs()); });
  });
}

void RkPlayer::ReleasePlayer() {
  RK_PLAYER_LOG(INFO, "ReleasePlayer", u"api call: ReleasePlayer");
  // The release may finish after the host returned (RkPendingReleases).
  RkPendingReleases::ArmTeardownWait();
  const auto release = [](RkPlayer& player) {
    player.m_adapter->ReleasePlayer();
    player.DispatchPluginEvent(kPlaybackEventRelease,
                               [](IRkMap& map) { putTime(map, u"RkEventInfoKeyEndTime", CurrentTimeMs()); });
    player.m_pluginManager->RemoveAllPlugins();
    player.m_downloadProxy->StopDownload();
    player.m_listenersMgr->ClearListeners();
    player.DetachFromAdapter();
  };
  if (RkPlayerAdapterRelay::InsideAdapterCall()) {
    // A frame callback runs on one of the core's threads, which the core's
    // release joins: waiting for the task here would never end. The listeners
    // go now, so none is called after this returns; the rest follows.
    m_listenersMgr->ClearListeners();
    Post(u"RkPlayer::ReleasePlayer", release);
  } else {
    RunAndWait(u"RkPlayer::ReleasePlayer", release);
  }
  m_listenersMgr->WaitForCallbacksInProgress();
}
