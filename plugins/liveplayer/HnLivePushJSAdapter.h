// Stands between a pusher instance and one pusher of the live-streaming
// library: applies the page's JSON configuration (only what changed), starts
// and stops camera and microphone capture and pushing, lists and selects
// cameras and microphones, and forwards the library's preview pictures,
// events and status texts to the instance's callback.
//
// Threads: the operations run on the plug-in's main thread. The library
// calls the listener bodies on its own threads; what they read (id, the
// event switch, the frame fields) is atomic and the callback is locked per
// call. The work some events ask for — the stop after -1307 and -1313, the
// camera restart after the device event 1024 — is posted to the main thread
// through the instance's poster (an empty poster runs it in place) and does
// nothing once the adapter is gone.
//
// Mode 6 sends the encoder's size and bitrates in one setConfig text; a
// maximum bitrate above 18000 is held to 18000, and a bitrate still unset
// (-1) is left out of the text. Configuration values the JSON library cannot
// convert fail the operation with code -1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/liveplayer/AdapterResult.h"
#include "plugins/liveplayer/HnLiveSdk.h"
#include "plugins/liveplayer/IHnLiveAdapterCallback.h"
#include "plugins/liveplayer/MainThreadPoster.h"

namespace Json {
class Value;
}

namespace liveplayer {

class HnLivePushJSAdapter : public IHnLiveVideoFrameListener, public IHnLiveEventListener {
 public:
  // Creates the library's pusher when the library is loaded.
  explicit HnLivePushJSAdapter(MainThreadPoster poster = {});
  // Destroys the library's pusher; the instance unbinds it first (uninit).
  ~HnLivePushJSAdapter() override;
  HnLivePushJSAdapter(const HnLivePushJSAdapter&) = delete;
  HnLivePushJSAdapter& operator=(const HnLivePushJSAdapter&) = delete;

  void setPushListener(std::weak_ptr<IHnLiveAdapterCallback> listener);

  AdapterResult initLivePusher(int32_t id, const std::string& jsonParams);
  AdapterResult updateLivePusher(const std::string& jsonParams);
  // "start", "stop", "switchCamera", "startPreview", "stopPreview"; params
  // is only logged.
  AdapterResult operateLivePusher(const std::string& operateName, const std::string& params);
  void uninitLivePusher();

  // {"mic_device_list":[{"name":N,"pid":I},...]} plus a line feed (null for
  // an empty list; cameras too are under "mic_device_list"); "{}" without a
  // pusher or a list.
  std::string enumCameraDevices();
  std::string enumMicrophoneDevices();
  AdapterResult switchCamera(const std::string& pid);
  AdapterResult switchMicrophone(const std::string& pid);

  // The library's listeners.
  void onVideoFrame(const HnLiveSdkVideoFrame* frame, int32_t unused) override;
  void onEvent(int32_t eventId, const char* msg, int32_t unused) override;
  void onNetStatus(const char* msg, int32_t unused) override;

 private:
  AdapterResult parseJsonParams(const std::string& json, bool force, std::string& url, bool& autopush);
  AdapterResult applyJsonParams(const std::string& json, bool force, std::string& url, bool& autopush);
  void applyEncoderSettings(bool changed, int32_t aspect, int32_t minBitrate, int32_t maxBitrate, int32_t width,
                            int32_t height);
  AdapterResult checkUrlFormat(const std::string& url) const;
  AdapterResult startCameraCapture(bool enable);
  void stopCameraCapture();
  void startMicrophone(bool enable);
  void handleDeviceEvent(int32_t event, const std::string& text);
  std::string deviceList(IHnLiveDeviceCollection* devices) const;
  void setConfig(const Json::Value& config);
  void post(std::function<void()> work);
  std::shared_ptr<IHnLiveAdapterCallback> lockListener() const;
  void logFrame(const char* format, const HnLiveSdkVideoFrame& frame) const;

  mutable std::mutex listenerMutex_;
  std::weak_ptr<IHnLiveAdapterCallback> listener_;
  std::atomic<int32_t> id_{-1};
  std::string url_;
  int32_t mode_ = 1;
  int32_t aspect_ = 3;
  bool autopush_ = false;
  bool muted_ = false;
  std::atomic<bool> needEvent_{false};
  bool debug_ = false;
  bool inited_ = false;
  bool previewing_ = false;
  bool enableCamera_ = true;
  bool enableMic_ = true;
  int32_t videoWidth_ = 640;
  int32_t videoHeight_ = 360;
  std::atomic<int32_t> frameWidth_{0};
  std::atomic<int32_t> frameHeight_{0};
  int32_t minBitrate_ = -1;
  int32_t maxBitrate_ = -1;
  std::string localMirror_ = "disable";
  bool mirror_ = false;
  bool enableAGC_ = false;
  bool enableANS_ = false;
  int32_t beauty_ = 5;
  int32_t whiteness_ = 3;
  std::atomic<int32_t> frameCount_{0};
  std::atomic<bool> firstFrame_{false};
  std::string cameraId_;
  std::string cameraName_;
  std::string microphoneId_;
  IHnLivePusher* pusher_ = nullptr;

  MainThreadPoster poster_;
  // Posted work holds a weak share, so it can tell that the adapter is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace liveplayer
