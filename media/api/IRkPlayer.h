// The SDK's player as a host sees it. Every operation is logged and runs as
// a task on the player's own serial scheduler, in call order; operations
// that return a value or fill an out-parameter wait for their task, the
// others return at once. The slot order is fixed: hosts call by position.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"
#include "media/api/RkPlayerState.h"
#include "platform/com/Bstr.h"

class IRkArray;
class IRkAudioFrameOutListener;
class IRkCaptureVideoListener;
class IRkMediaAsset;
class IRkMediaAssetExpiredListener;
class IRkOptionalParam;
class IRkPlayerDownloadProxy;
class IRkPlayerListener;
class IRkPresenter;
class IRkVideoFrameOutListener;

// What a refused waiting operation answers.
enum : int32_t {
  RK_PLAYER_OK = 0,
  RK_PLAYER_NULL_ASSET = 2,
  RK_PLAYER_FAILED = 11000001,  // the operation's task could not run
};

class IRkPlayer : public IRkRoot {
 public:
  virtual void SetPlayerOptionalParam(IRkOptionalParam* param) = 0;
  // Borrowed: valid while the player lives.
  virtual IRkPlayerDownloadProxy* GetPlayerDownloadProxy() = 0;
  // Kept for its place; always 0.
  virtual int32_t ReservedQuery() = 0;
  virtual void SetPlayerListener(IRkPlayerListener* listener) = 0;
  virtual void SetVideoFrameOutListener(IRkVideoFrameOutListener* listener) = 0;
  virtual void SetAudioFrameOutListener(IRkAudioFrameOutListener* listener) = 0;
  virtual void SetCaptureVideoListener(IRkCaptureVideoListener* listener) = 0;
  virtual void SetMediaAssetExpiredListener(IRkMediaAssetExpiredListener* listener) = 0;
  virtual void SetWindow(void* window) = 0;
  virtual void SetVideoGravity(int32_t gravity) = 0;
  // 0 when the adapter took the source, else its refusal (2 for a null asset).
  virtual int32_t SetDataSource(IRkMediaAsset* asset) = 0;
  virtual void AddSubtitleSource(IRkMediaAsset* asset) = 0;
  virtual void AddAudioTrackSource(IRkMediaAsset* asset) = 0;
  // A new array for the caller; *out untouched without tracks.
  virtual void GetTrackInfo(IRkArray** out) = 0;
  virtual void SelectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual void DeselectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual void GetProgramInfo(IRkArray** out) = 0;
  virtual void SelectProgramAsync(int32_t programIndex, int64_t opaque) = 0;
  virtual void PrepareAsync() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  // Waits.
  virtual void Stop() = 0;
  // Ends with the listener's OnStopAsyncComplete.
  virtual void StopAsync() = 0;
  // Waits.
  virtual void Reset() = 0;
  // Waits; once it returns no host listener of this player runs or is called.
  virtual void ReleasePlayer() = 0;
  virtual void SeekToAsync(int64_t positionMs) = 0;
  virtual void SeekWithModeAsync(int64_t positionMs, int32_t mode) = 0;
  virtual void SetAudioVolume(float volume) = 0;
  virtual void SetOutputMute(bool mute) = 0;
  virtual void SetAudioGainRatio(float ratio) = 0;
  // The text is copied during the call.
  virtual void SetAudioNormalizeVolumeParams(const char16_t* params) = 0;
  virtual void SetPlaySpeedRatio(float ratio) = 0;
  virtual float GetPlaySpeedRatio() = 0;
  virtual void SetLoopback(bool loop) = 0;
  virtual void SetLoopbackWithRange(bool loop, int64_t startMs, int64_t endMs) = 0;
  virtual void SwitchDefinitionAysnc(IRkMediaAsset* asset, int64_t opaque) = 0;
  virtual void SwitchDefinitionWithModeAysnc(IRkMediaAsset* asset, int32_t mode, int64_t opaque) = 0;
  virtual int64_t GetPropertyLong(int32_t id) = 0;
  // *out = a new BSTR the caller frees.
  virtual void GetPropertyString(int32_t id, platform::com::BSTR* out) = 0;
  virtual int64_t GetDurationMs() = 0;
  virtual int64_t GetCurrentPositionMs() = 0;
  virtual int64_t GetBufferedDurationMs() = 0;
  virtual RkPlayerState GetPlayerState() = 0;
  virtual int32_t GetVideoWidth() = 0;
  virtual int32_t GetVideoHeight() = 0;
  virtual void CaptureVideo(int64_t opaque) = 0;
  // Borrowed, no reference: null without a presenter.
  virtual IRkPresenter* GetPresenter() = 0;
  virtual void PauseDownload() = 0;
  virtual void ResumeDownload() = 0;
};
