// The SDK player (IRkPlayer): logs each call and runs it as a task on its
// API scheduler, so that its adapter and download proxy see the calls one at
// a time in call order; hands the adapter's events and frames to its
// listeners manager, which delivers them to the host.
//
// Lifetime: each queued task holds a reference, so the last Release may come
// from a finishing task (on the API thread), from a host callback (on the
// listener thread) or from a frame callback (on a core thread). The
// destructor then stops the adapter and the listeners manager from calling
// in, waits for the calls already in progress on other threads, and hands the
// adapter's last reference to the API scheduler, so that no core player ends
// on one of the core's own threads. Nothing adds a reference to a player
// whose count reached 0 (weak link, TryAddRef).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/api/IRkMediaAssetRequestTarget.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerAdapterListener.h"
#include "media/api/RkPendingReleases.h"
#include "media/api/RkRoot.h"
#include "media/common/RkLogTag.h"

class IRkMap;
class IRkPlayerAdapter;
class IRkPluginManager;
class RkPlayerAdapterRelay;
class RkPlayerDownloadProxyInnerListenerImpl;
class RkPlayerListenersMgr;
class RkPlayerWeakLink;
namespace pplx {
struct scheduler_interface;
}
namespace rk_lorvex::testing {
class PlayerTestAccess;
}

class RkPlayer final : public RkRoot<IRkPlayer>,
                       public IRkPlayerAdapterListener,
                       public IRkPlayerAdapterAudioFrameListener,
                       public IRkPlayerAdapterVideoFrameListener,
                       public IRkMediaAssetRequestTarget {
 public:
  // Only the player factory makes players; it catches what this throws.
  RkPlayer();

  // Set-up (RkPlayerSetup.cpp).
  void SetPlayerOptionalParam(IRkOptionalParam* param) override;
  IRkPlayerDownloadProxy* GetPlayerDownloadProxy() override;
  int32_t ReservedQuery() override;
  void SetPlayerListener(IRkPlayerListener* listener) override;
  void SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) override;
  void SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) override;
  void SetCaptureVideoListener(IRkCaptureVideoListener* listener) override;
  void SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener* listener) override;
  void SetWindow(void* window) override;
  void SetVideoGravity(int32_t gravity) override;
  int32_t SetDataSource(IRkMediaAsset* asset) override;
  void AddSubtitleSource(IRkMediaAsset* asset) override;
  void AddAudioTrackSource(IRkMediaAsset* asset) override;
  void GetTrackInfo(IRkArray** out) override;
  void SelectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  void DeselectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  void GetProgramInfo(IRkArray** out) override;
  void SelectProgramAsync(int32_t programIndex, int64_t opaque) override;
  // Playback (RkPlayerPlayback.cpp).
  void PrepareAsync() override;
  void Start() override;
  void Pause() override;
  void Stop() override;
  void StopAsync() override;
  void Reset() override;
  void ReleasePlayer() override;
  // Seek, audio, speed, loop, definition (RkPlayerSeekAudio.cpp).
  void SeekToAsync(int64_t positionMs) override;
  void SeekWithModeAsync(int64_t positionMs, int32_t mode) override;
  void SetAudioVolume(float volume) override;
  void SetOutputMute(bool mute) override;
  void SetAudioGainRatio(float ratio) override;
  void SetAudioNormalizeVolumeParams(const char16_t* params) override;
  void SetPlaySpeedRatio(float ratio) override;
  float GetPlaySpeedRatio() override;
  void SetLoopback(bool loop) override;
  void SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) override;
  void SwitchDefinitionAysnc(IRkMediaAsset* asset, int64_t opaque) override;
  void SwitchDefinitionWithModeAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) override;
  // Queries (RkPlayerQueries.cpp).
  int64_t GetPropertyLong(int32_t id) override;
  void GetPropertyString(int32_t id, platform::com::BSTR* out) override;
  int64_t GetDurationMs() override;
  int64_t GetCurrentPositionMs() override;
  int64_t GetBufferedDurationMs() override;
  RkPlayerState GetPlayerState() override;
  int32_t GetVideoWidth() override;
  int32_t GetVideoHeight() override;
  void CaptureVideo(int64_t opaque) override;
  IRkPresenter* GetPresenter() override;
  void PauseDownload() override;
  void ResumeDownload() override;

  // The adapter's side (RkPlayerEvents.cpp).
  void OnPrepared() override;
  void OnCompletion() override;
  void OnSeekComplete() override;
  void OnStateChange(int32_t previousState, int32_t currentState) override;
  void OnVideoSizeChanged(int32_t width, int32_t height) override;
  void OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) override;
  void OnError(int32_t errorType, int32_t errorCode) override;
  void OnAudioFrame(IRkAudioFrameBuffer* frame) override;
  void OnVideoFrame(IRkVideoFrameBuffer* frame) override;

  // The media asset request's side.
  bool TryAddRefTarget() override;
  void ReleaseTarget() override;
  void UpdateDownloadMediaAsset(IRkMediaAsset* asset) override;

  // What the download proxy's inner listener reports and asks, on the API
  // thread (RkPlayerDownloadReports.cpp). The amounts are the proxy's own
  // unit; the buffered length ahead is never below 0.
  void OnDownloadProgressUpdate(int32_t playableMs, int32_t speed, int64_t downloaded, int64_t total, IRkMap* extra);
  void OnPlayCdnUrlUpdate(const char16_t* cdnUrl);
  void OnPlayCdnInfoUpdate(const char16_t* cdnUrl, const char16_t* cdnIp, const char16_t* userIp);
  void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version);
  int64_t GetBufferedAheadMs();
  int32_t GetCurrentClipIndex();

  int32_t GetPlayerId() const { return m_playerId; }
  const char16_t* GetLogTag() const { return m_logTag.GetTagStr(); }

 private:
  friend class rk_lorvex::testing::PlayerTestAccess;

  struct Releaser {
    void operator()(IRkRoot* object) const;
  };
  using Body = std::function<void(RkPlayer&)>;
  struct TaskCaptures {
    std::shared_ptr<RkPlayer> self;
    Body body;
    // A queued task's player may end with it: counted until then
    // (RkPendingReleases).
    RkPendingReleases::Token pending;
  };

  ~RkPlayer() override;

  // A reference on this player for a task; released with the last copy.
  std::shared_ptr<RkPlayer> HoldSelf();
  // Queues the body on the API scheduler with a reference on the player and
  // returns. Whatever the body throws is logged and goes no further.
  void Post(const char16_t* function, Body body);
  // Runs the body on the API scheduler and waits for it (at once when called
  // on that scheduler's thread). False, with an error line, when the body
  // threw or the task could not run.
  bool RunAndWait(const char16_t* function, Body body);
  // A task's run: the body, whatever it throws logged, then its captures
  // and the player's reference released. True when the body returned.
  static bool RunBody(std::shared_ptr<RkPlayer>& self, const char16_t* function, Body& body);
  // A fresh event map filled by `fill` (when one could be made), handed to
  // the plug-ins with `eventId`, then released.
  void DispatchPluginEvent(int32_t eventId, const std::function<void(IRkMap&)>& fill);
  // The adapter calls the player no more: its three listeners set to null.
  void DetachFromAdapter();
  void StopInternal();
  // A snapshot's task on the capture scheduler; lets go of `self` at its end.
  void RunCapture(int64_t opaque, std::shared_ptr<RkPlayer>& self);
  // Download-proxy play state and the plug-ins' seek event; the position
  // read from the adapter or through the player's own getter.
  void RecordSeek(int64_t targetMs, bool throughPlayer);
  static int64_t CurrentTimeMs();

  // The event path (RkPlayerEvents.cpp, RkPlayerEventMaps.cpp).
  // What OnInfo and OnError do after their log line, on the API thread
  // (or on the adapter's reporting thread for the ordinary events).
  void HandleInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params);
  void HandleError(int32_t errorType, int32_t errorCode);
  // An event reported on a thread of the core or of the process manager:
  // queued on the API scheduler (run at once when already there) through the
  // weak link, so it reaches no player that is gone, and dropped once the
  // player is detached from its adapter (ReleasePlayer).
  void RunReportedEventOnApiThread(const char16_t* function, Body event);
  // Assets and audio-track download tasks kept in step with infos 3 and 4.
  void UpdateForInfo(int32_t info);
  std::u16string GetSelectedAudioTrackName();
  // The plug-ins' maps of prepared and of the infos that have one.
  void ReportPrepared();
  void ReportInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params);
  void ReportSelectedTrackInfo(int64_t param2);

  int32_t m_playerId = 0;
  int32_t m_playId = 0;
  RkLogTag m_logTag;
  std::unique_ptr<IRkPlayerAdapter, Releaser> m_adapter;
  std::unique_ptr<RkPlayerListenersMgr> m_listenersMgr;
  std::shared_ptr<pplx::scheduler_interface> m_apiScheduler;
  std::shared_ptr<pplx::scheduler_interface> m_listenerScheduler;
  // Hosts may capture from several threads: the scheduler is made once.
  std::once_flag m_captureSchedulerOnce;
  std::shared_ptr<pplx::scheduler_interface> m_captureScheduler;
  std::unique_ptr<IRkPlayerDownloadProxy, Releaser> m_downloadProxy;
  // Cleared first in the destructor: holders of the link no longer reach us.
  std::shared_ptr<RkPlayerWeakLink> m_weakLink;
  // Owned by the adapter (KeepListenersAlive); what the adapter is given.
  RkPlayerAdapterRelay* m_relay = nullptr;
  // Written and read on the API scheduler only (and in the destructor).
  int64_t m_playableDurationMs = 0;
  int64_t m_downloadedAmount = 0;
  int64_t m_totalAmount = 0;
  std::u16string m_playerUrl;
  std::map<std::u16string, int32_t> m_audioTrackTasks;
  std::u16string m_selectedAudioTrack;
  std::unique_ptr<IRkPluginManager> m_pluginManager;
  IRkMediaAsset* m_currentAsset = nullptr;
  IRkMediaAsset* m_pendingDefinitionAsset = nullptr;
  // Set by DetachFromAdapter, cleared when a host player listener attaches
  // the adapter again; API scheduler only. Reported events queued before the
  // detach find it set and are dropped.
  bool m_detachedFromAdapter = false;
  // The download proxy points to it: it ends after the proxy.
  std::shared_ptr<RkPlayerDownloadProxyInnerListenerImpl> m_innerListener;
};
