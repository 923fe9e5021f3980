// The outside live-streaming library ("pelora.dll", here libpelora.so) as
// the plug-in uses it: its entries, the operations of its player, pusher and
// device-list objects that the adapters call, in the library's order, and the
// listeners the adapters implement, which the library calls on its own
// threads. Texts are NUL-terminated 8-bit strings. The library owns the
// objects it hands out; players and pushers go back through its destroy
// entries, device lists are never released.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture the library delivers, valid during the call. Its fields keep
// their offsets: format at 0, data at 8, length at 16, width at 20, height
// at 24; the other bytes are not read.
struct HnLiveSdkVideoFrame {
  int32_t format;
  int32_t unused4;
  const uint8_t* data;
  int32_t length;
  int32_t width;
  int32_t height;
};
static_assert(offsetof(HnLiveSdkVideoFrame, format) == 0);
static_assert(offsetof(HnLiveSdkVideoFrame, data) == 8);
static_assert(offsetof(HnLiveSdkVideoFrame, length) == 16);
static_assert(offsetof(HnLiveSdkVideoFrame, width) == 20);
static_assert(offsetof(HnLiveSdkVideoFrame, height) == 24);

// The last 32-bit argument of each listener operation is not read.
class IHnLiveEventListener {
 public:
  virtual ~IHnLiveEventListener() = default;
  // The text may be null.
  virtual void onEvent(int32_t eventId, const char* msg, int32_t unused) = 0;
  virtual void onNetStatus(const char* /*msg*/, int32_t /*unused*/) {}
};

class IHnLiveVideoFrameListener {
 public:
  virtual ~IHnLiveVideoFrameListener() = default;
  virtual void onVideoFrame(const HnLiveSdkVideoFrame* frame, int32_t unused) = 0;
};

class IHnLiveAudioVolumeEvaluationListener {
 public:
  virtual ~IHnLiveAudioVolumeEvaluationListener() = default;
  virtual void onAudioVolumeEvaluation(int32_t volume, int32_t unused) = 0;
};

class IHnLiveSnapshotListener {
 public:
  virtual ~IHnLiveSnapshotListener() = default;
  virtual void onSnapshot(int32_t first, int32_t second) = 0;
};

class IHnLiveDeviceCollection {
 public:
  virtual int32_t count() = 0;
  // Null for an index out of range or an entry without one.
  virtual const char* name(int32_t index) = 0;
  virtual const char* id(int32_t index) = 0;

 protected:
  ~IHnLiveDeviceCollection() = default;
};

class IHnLivePlayer {
 public:
  virtual void setEventListener(IHnLiveEventListener* listener) = 0;
  virtual void setVideoFrameListener(IHnLiveVideoFrameListener* listener, int32_t format) = 0;
  virtual void startPlay(const char* url, int32_t playType) = 0;
  virtual void stopPlay() = 0;
  virtual bool isPlaying() = 0;
  virtual void setMute(bool mute) = 0;
  virtual void setMuteVideo(bool mute) = 0;
  virtual void setConfig(const char* json) = 0;
  virtual void setRenderMode(int32_t mode) = 0;
  virtual void enableAudioVolumeEvaluation(int32_t intervalMs) = 0;
  virtual void setAudioVolumeEvaluationListener(IHnLiveAudioVolumeEvaluationListener* listener) = 0;
  virtual void setPlayerId(int32_t id) = 0;

 protected:
  ~IHnLivePlayer() = default;
};

class IHnLivePusher {
 public:
  virtual void setEventListener(IHnLiveEventListener* listener) = 0;
  virtual void setPushUrl(const char* url) = 0;
  virtual void startPush(const char* url) = 0;
  virtual void stopPush() = 0;
  virtual bool isPushing() = 0;
  virtual void startCameraPreview() = 0;
  virtual void stopCameraPreview() = 0;
  virtual void startAudioCapture() = 0;
  virtual void stopAudioCapture() = 0;
  virtual void setConfig(const char* json) = 0;
  virtual void setVideoFrameListener(IHnLiveVideoFrameListener* listener) = 0;
  virtual void setPushMode(int32_t mode, int32_t second) = 0;
  virtual void setBeautyStyle(int32_t style, int32_t beauty, int32_t whiteness, int32_t ruddiness) = 0;
  virtual void setVideoQuality(int32_t resolution, int32_t flag, int32_t bitrate, int32_t fps) = 0;
  virtual void setLocalMirror(bool mirror) = 0;
  virtual void setMirror(bool mirror) = 0;
  virtual void setMute(bool mute) = 0;
  virtual IHnLiveDeviceCollection* cameraDevices() = 0;
  virtual void setCurrentCamera(const char* id) = 0;
  virtual IHnLiveDeviceCollection* microphoneDevices() = 0;
  virtual void setCurrentMicrophone(const char* id) = 0;
  virtual void setPusherId(int32_t id) = 0;

 protected:
  ~IHnLivePusher() = default;
};

// The library's entries, resolved by these names.
extern "C" {
using CreateHnLivePusher2Fn = IHnLivePusher* (*)();
using DestroyHnLivePusher2Fn = void (*)(IHnLivePusher** pusher);
using CreateHnLivePlayer2Fn = IHnLivePlayer* (*)();
using DestroyHnLivePlayer2Fn = void (*)(IHnLivePlayer** player);
using SetPeloraLogCompressEnabledFn = void (*)(int32_t enabled);
using SetPeloraLogDirPathFn = void (*)(const char* path);
}

inline constexpr const char* kPeloraLibraryName = "pelora.dll";
inline constexpr const char* kCreateHnLivePusher2Name = "createHnLivePusher2";
inline constexpr const char* kDestroyHnLivePusher2Name = "destroyHnLivePusher2";
inline constexpr const char* kCreateHnLivePlayer2Name = "createHnLivePlayer2";
inline constexpr const char* kDestroyHnLivePlayer2Name = "destroyHnLivePlayer2";
inline constexpr const char* kSetPeloraLogCompressEnabledName = "setPeloraLogCompressEnabled";
inline constexpr const char* kSetPeloraLogDirPathName = "setPeloraLogDirPath";
