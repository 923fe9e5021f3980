// The fake's player, pusher and device lists. Every operation is logged; the
// listeners are kept under a lock that callbacks hold while they run, so a
// listener that is unset is never called afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/liveplayer/HnLiveSdk.h"

namespace fake_live_sdk {

struct Device {
  std::optional<std::string> name;
  std::optional<std::string> id;
};

class FakeDeviceCollection : public IHnLiveDeviceCollection {
 public:
  explicit FakeDeviceCollection(std::vector<Device> devices) : devices_(std::move(devices)) {}
  int32_t count() override { return static_cast<int32_t>(devices_.size()); }
  const char* name(int32_t index) override;
  const char* id(int32_t index) override;

 private:
  std::vector<Device> devices_;
};

// What the raising threads deliver to.
class FakeObject {
 public:
  explicit FakeObject(std::string name) : name_(std::move(name)) {}
  virtual ~FakeObject() = default;
  const std::string& name() const { return name_; }

  void deliverEvent(int32_t id, const char* msg);
  void deliverStatus(const char* msg);
  void deliverFrame(const HnLiveSdkVideoFrame& frame);
  virtual void deliverVolume(int32_t) {}

  // Set when the library destroys the object: its threads stop.
  std::atomic<bool> stopping{false};

 protected:
  void setEvent(IHnLiveEventListener* listener);
  void setFrame(IHnLiveVideoFrameListener* listener);

  std::string name_;
  std::shared_mutex listeners_;
  IHnLiveEventListener* event_ = nullptr;
  IHnLiveVideoFrameListener* frame_ = nullptr;
};

class FakePlayer : public FakeObject, public IHnLivePlayer {
 public:
  using FakeObject::FakeObject;
  void setEventListener(IHnLiveEventListener* listener) override;
  void setVideoFrameListener(IHnLiveVideoFrameListener* listener, int32_t format) override;
  void startPlay(const char* url, int32_t playType) override;
  void stopPlay() override;
  bool isPlaying() override;
  void setMute(bool mute) override;
  void setMuteVideo(bool mute) override;
  void setConfig(const char* json) override;
  void setRenderMode(int32_t mode) override;
  void enableAudioVolumeEvaluation(int32_t intervalMs) override;
  void setAudioVolumeEvaluationListener(IHnLiveAudioVolumeEvaluationListener* listener) override;
  void setPlayerId(int32_t id) override;
  void deliverVolume(int32_t volume) override;

 private:
  std::atomic<bool> playing_{false};
  IHnLiveAudioVolumeEvaluationListener* volume_ = nullptr;
};

class FakePusher : public FakeObject, public IHnLivePusher {
 public:
  using FakeObject::FakeObject;
  void setEventListener(IHnLiveEventListener* listener) override;
  void setPushUrl(const char* url) override;
  void startPush(const char* url) override;
  void stopPush() override;
  bool isPushing() override;
  void startCameraPreview() override;
  void stopCameraPreview() override;
  void startAudioCapture() override;
  void stopAudioCapture() override;
  void setConfig(const char* json) override;
  void setVideoFrameListener(IHnLiveVideoFrameListener* listener) override;
  void setPushMode(int32_t mode, int32_t second) override;
  void setBeautyStyle(int32_t style, int32_t beauty, int32_t whiteness, int32_t ruddiness) override;
  void setVideoQuality(int32_t resolution, int32_t flag, int32_t bitrate, int32_t fps) override;
  void setLocalMirror(bool mirror) override;
  void setMirror(bool mirror) override;
  void setMute(bool mute) override;
  IHnLiveDeviceCollection* cameraDevices() override;
  void setCurrentCamera(const char* id) override;
  IHnLiveDeviceCollection* microphoneDevices() override;
  void setCurrentMicrophone(const char* id) override;
  void setPusherId(int32_t id) override;

 private:
  std::atomic<bool> pushing_{false};
};

// Process-wide settings of the fake, changed by control commands.
struct FakeSettings {
  // Empty: the object's own state answers.
  std::optional<bool> playing;
  std::optional<bool> pushing;
  // Null: the library has no list.
  IHnLiveDeviceCollection* cameras = nullptr;
  IHnLiveDeviceCollection* microphones = nullptr;
};
FakeSettings settings();
void setPlayingAnswer(std::optional<bool> value);
void setPushingAnswer(std::optional<bool> value);
// Lists live as long as the process: the library never takes one back.
void setCameras(std::optional<std::vector<Device>> devices);
void setMicrophones(std::optional<std::vector<Device>> devices);

}  // namespace fake_live_sdk
