// The SDK player's adapter over one core player, in this process or in the
// player host (IRkPlayerAdapter). The core reports through the three core
// callback interfaces; results, integer infos and errors become tasks on the
// SDK player's serial scheduler, object infos and frames are handed over on
// the reporting thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/api/IRkPlayerAdapter.h"
#include "media/api/RkRoot.h"
#include "media/common/RkLogTag.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"

class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;
class RkPlayerStateChecker;
class RkPlayerStateMgr;
class RkPresenter;
class RkProcessManagerListener;
namespace pplx {
struct scheduler_interface;
}
namespace rk_lorvex::testing {
class AdapterTestAccess;
}

class RkPlayerAdapter final : public RkRoot<IRkPlayerAdapter>,
                              public IRkPlayerMessageCallback,
                              public IRkAudioFrameCallback,
                              public IRkVideoFrameCallback {
 public:
  // Creates the core player as the SDK's run mode says.
  RkPlayerAdapter(std::shared_ptr<pplx::scheduler_interface> scheduler, const RkLogContext& logContext);

  void SetPlayerOptionalParam(IRkOptionalParam* option) override;
  void SetPlayerListener(IRkPlayerAdapterListener* listener) override;
  void SetPlayerAudioFrameListener(IRkPlayerAdapterAudioFrameListener* listener) override;
  void SetPlayerVideoFrameListener(IRkPlayerAdapterVideoFrameListener* listener) override;
  void SetWindow(void* window) override;
  void SetVideoGravity(int32_t gravity) override;
  int32_t SetDataSource(IRkMediaAsset* asset) override;
  void AddSubtitleSource(IRkSubtitleMediaAsset* asset) override;
  void AddAudioTrackSource(IRkAudioMediaAsset* asset) override;
  void GetTrackInfo(IRkArray** out) override;
  void SelectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  void DeselectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  void GetProgramInfo(IRkArray** out) override;
  void SelectProgramAsync(int32_t programIndex, int64_t opaque) override;
  void PrepareAsync() override;
  void Start() override;
  void Pause() override;
  void Stop() override;
  void Reset() override;
  void ReleasePlayer() override;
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
  void SwitchDefinitionAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) override;
  int64_t GetPropertyLong(int32_t id) override;
  void GetPropertyString(int32_t id, platform::com::BSTR* out) override;
  int64_t GetDurationMs() override;
  int64_t GetCurrentPositionMs() override;
  int64_t GetAvailablePlayDurationMs() override;
  RkPlayerState GetPlayerState() override;
  int32_t GetVideoWidth() override;
  int32_t GetVideoHeight() override;
  int32_t GetPlayingClipIndex() override;
  void CaptureVideo(int64_t opaque, IRkImage** out) override;
  int32_t GetPlayerId() override;
  IRkPresenter* GetPresenter() override;
  void SetLogTag(const char16_t* tag) override;
  void KeepListenersAlive(std::shared_ptr<void> owner) override;

  // The core's reports (RkPlayerAdapterEvents.cpp).
  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode) override;
  void onInfoLong(int32_t info, int64_t param1, int64_t param2) override;
  void onInfoObject(int32_t info, void* object) override;
  void onError(int32_t errorType, int32_t errorCode) override;
  void onDetailInfo(RkPlayerDetailInfo* info) override;
  // Video frames.
  void onRkFrame(RkFrame* frame, int32_t arg1, int32_t arg2) override;
  // Audio frames.
  void onRkFrame(RkFrame* frame, int32_t arg1) override;

 private:
  // Puts the adapter in any state, 7 included, which no operation enters.
  friend class rk_lorvex::testing::AdapterTestAccess;

  ~RkPlayerAdapter() override;

  void CreatePlayerInternal();
  // An operation that moves the state: under the state manager's lock, the
  // state check, the core call and, when the core accepted, the change. The
  // core's refusal keeps the state and is logged with its code. The core's
  // result; nothing when the check refused. A negative id skips the check.
  std::optional<int32_t> RunStateChange(int32_t apiCheckId, const char16_t* function, const char16_t* invalidText,
                                        bool invalidAsError, const std::function<int32_t()>& coreCall,
                                        RkPlayerState next);
  // True when the current state allows the id; else logs the operation's
  // invalid-state line with the state number.
  bool CheckApiAllowed(int32_t apiCheckId, const char16_t* function, const char16_t* invalidText, bool asError);
  void ApplyInitConfigOption(IRkOptionalParam* option, int32_t configKey);
  void ApplyRuntimeOption(IRkOptionalParam* option, int32_t optionId);
  // Runs the handler on the scheduler with a reference on the adapter.
  void Post(std::function<void(RkPlayerAdapter&)> handler);
  void HandleAsyncCallResult(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode);
  void NotifyAsyncCallInfo(int32_t callType, int64_t opaque, int32_t errorType, int32_t errorCode);
  void HandleInfoLong(int32_t info, int64_t param1, int64_t param2);
  void HandleError(int32_t errorType, int32_t errorCode);
  void NotifyObjectInfo(int32_t info, void* object);
  std::u16string Tag() const;

  IRkWindowsPlayer* m_corePlayer = nullptr;
  IRkWindowsPlayerInitConfig* m_initConfig = nullptr;
  std::atomic<IRkPlayerAdapterListener*> m_listener{nullptr};
  std::atomic<IRkPlayerAdapterAudioFrameListener*> m_audioFrameListener{nullptr};
  std::atomic<IRkPlayerAdapterVideoFrameListener*> m_videoFrameListener{nullptr};
  std::unique_ptr<RkPresenter> m_presenter;
  std::shared_ptr<pplx::scheduler_interface> m_scheduler;
  std::unique_ptr<RkPlayerStateMgr> m_stateMgr;
  std::unique_ptr<RkPlayerStateChecker> m_stateChecker;
  mutable std::mutex m_tagLock;
  std::u16string m_logTag;
  std::shared_ptr<RkProcessManagerListener> m_processListener;
  // Set once the loss of the player host has been reported (remote players).
  std::shared_ptr<std::atomic<bool>> m_hostLossReported;
  std::atomic<int32_t> m_playingClipIndex{0};
  bool m_inProcess = true;
  int32_t m_corePlayerId = -1;
  // The last ratio the core accepted.
  std::atomic<float> m_playSpeedRatio{1.0f};
  // Destroyed after the core player: the listeners stay valid while it runs.
  std::shared_ptr<void> m_listenersOwner;
};
