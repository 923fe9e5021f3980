// The SDK player's hold on one core player: state gates, argument and result
// translation, and the core's events turned into listener calls. Slot order is
// fixed (AddRef, Release and the destructor first). Operations refused by the
// current state log their invalid-state line and do nothing; getters then
// answer 0.
#pragma once

#include <cstdint>
#include <memory>

#include "media/api/IRkRoot.h"
#include "media/api/RkPlayerState.h"
#include "platform/com/Bstr.h"

class IRkArray;
class IRkAudioMediaAsset;
class IRkImage;
class IRkMediaAsset;
class IRkOptionalParam;
class IRkPlayerAdapterAudioFrameListener;
class IRkPlayerAdapterListener;
class IRkPlayerAdapterVideoFrameListener;
class IRkPresenter;
class IRkSubtitleMediaAsset;

// Results of SetDataSource.
enum : int32_t {
  RK_ADAPTER_OK = 0,
  RK_ADAPTER_REFUSED = 2,  // missing argument, no core player, or the core refused the source
  RK_ADAPTER_INVALID_STATE = 4,
};

class IRkPlayerAdapter : public IRkRoot {
 public:
  virtual void SetPlayerOptionalParam(IRkOptionalParam* option) = 0;
  virtual void SetPlayerListener(IRkPlayerAdapterListener* listener) = 0;
  virtual void SetPlayerAudioFrameListener(IRkPlayerAdapterAudioFrameListener* listener) = 0;
  virtual void SetPlayerVideoFrameListener(IRkPlayerAdapterVideoFrameListener* listener) = 0;
  virtual void SetWindow(void* window) = 0;
  virtual void SetVideoGravity(int32_t gravity) = 0;
  virtual int32_t SetDataSource(IRkMediaAsset* asset) = 0;
  virtual void AddSubtitleSource(IRkSubtitleMediaAsset* asset) = 0;
  virtual void AddAudioTrackSource(IRkAudioMediaAsset* asset) = 0;
  // A new array of IRkTrackInfo for the caller; *out untouched without tracks.
  virtual void GetTrackInfo(IRkArray** out) = 0;
  virtual void SelectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual void DeselectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  // A new array of IRkProgramInfo; *out untouched without programs.
  virtual void GetProgramInfo(IRkArray** out) = 0;
  virtual void SelectProgramAsync(int32_t programIndex, int64_t opaque) = 0;
  virtual void PrepareAsync() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void Reset() = 0;
  virtual void ReleasePlayer() = 0;
  virtual void SeekToAsync(int64_t positionMs) = 0;
  virtual void SeekWithModeAsync(int64_t positionMs, int32_t mode) = 0;
  virtual void SetAudioVolume(float volume) = 0;
  virtual void SetOutputMute(bool mute) = 0;
  virtual void SetAudioGainRatio(float ratio) = 0;
  virtual void SetAudioNormalizeVolumeParams(const char16_t* params) = 0;
  virtual void SetPlaySpeedRatio(float ratio) = 0;
  virtual float GetPlaySpeedRatio() = 0;
  virtual void SetLoopback(bool loop) = 0;
  virtual void SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) = 0;
  virtual void SwitchDefinitionAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) = 0;
  virtual int64_t GetPropertyLong(int32_t id) = 0;
  // *out = a new BSTR the caller frees (SysFreeString).
  virtual void GetPropertyString(int32_t id, platform::com::BSTR* out) = 0;
  virtual int64_t GetDurationMs() = 0;
  virtual int64_t GetCurrentPositionMs() = 0;
  virtual int64_t GetAvailablePlayDurationMs() = 0;
  virtual RkPlayerState GetPlayerState() = 0;
  virtual int32_t GetVideoWidth() = 0;
  virtual int32_t GetVideoHeight() = 0;
  virtual int32_t GetPlayingClipIndex() = 0;
  // *out = a new BGRA image of the current picture; untouched on failure.
  virtual void CaptureVideo(int64_t opaque, IRkImage** out) = 0;
  virtual int32_t GetPlayerId() = 0;
  // Owned by the adapter; null without a core player.
  virtual IRkPresenter* GetPresenter() = 0;
  virtual void SetLogTag(const char16_t* tag) = 0;
  // Kept until the adapter is destroyed, after its core player: the owner of
  // the listeners given above, which the adapter may call until then.
  virtual void KeepListenersAlive(std::shared_ptr<void> owner) = 0;
};
