/*
 * Logs each player or pusher operation and then applies the little state the fake has: listeners,
 * a playing or pushing flag, and the device lists. Listeners sit behind a per-object shared lock,
 * which deliveries hold shared and setters hold exclusively. Forced answers and device lists are
 * process-wide and sit behind the store's own mutex. Start and stop calls change only a flag;
 * events reach a listener solely through the deliver methods.
 */
#include "tools/fake_live_sdk/testing/FakeObjects.h"

#include <mutex>

#include "tools/fake_live_sdk/testing/FakeCallLog.h"

namespace fake_live_sdk {

namespace {

struct SettingsStore {
  std::mutex mutex;
  FakeSettings settings;
  // Holds each list ever set, including replaced ones, because a caller may still use a collection
  // pointer it got earlier.
  std::vector<std::unique_ptr<FakeDeviceCollection>> kept;
};

SettingsStore& store() {
  // Never freed, so the settings and the lists stay usable during process shutdown.
  static SettingsStore* s = new SettingsStore();
  return *s;
}

Json::Value args(std::initializer_list<Json::Value> values) {
  Json::Value list(Json::arrayValue);
  for (const Json::Value& v : values) list.append(v);
  return list;
}

// The caller must hold the store's mutex, as setCameras and setMicrophones do, because `kept` is
// changed here. No value gives null, meaning no list, while an empty vector gives a real
// collection whose count is 0.
IHnLiveDeviceCollection* keep(std::optional<std::vector<Device>> devices) {
  if (!devices) return nullptr;
  auto collection = std::make_unique<FakeDeviceCollection>(std::move(*devices));
  IHnLiveDeviceCollection* raw = collection.get();
  store().kept.push_back(std::move(collection));
  return raw;
}

}  // namespace

const char* FakeDeviceCollection::name(int32_t index) {
  // An index out of range and a device without a name both give null, so a caller cannot tell them
  // apart by this result. The returned text belongs to the collection.
  if (index < 0 || index >= count() || !devices_[index].name) return nullptr;
  return devices_[index].name->c_str();
}

const char* FakeDeviceCollection::id(int32_t index) {
  if (index < 0 || index >= count() || !devices_[index].id) return nullptr;
  return devices_[index].id->c_str();
}

// Returns a copy, so the lock is not held while the caller uses it. The collection pointers inside
// stay valid because the store keeps the lists.
FakeSettings settings() {
  std::lock_guard lock(store().mutex);
  return store().settings;
}

void setPlayingAnswer(std::optional<bool> value) {
  std::lock_guard lock(store().mutex);
  store().settings.playing = value;
}

void setPushingAnswer(std::optional<bool> value) {
  std::lock_guard lock(store().mutex);
  store().settings.pushing = value;
}

void setCameras(std::optional<std::vector<Device>> devices) {
  std::lock_guard lock(store().mutex);
  store().settings.cameras = keep(std::move(devices));
}

void setMicrophones(std::optional<std::vector<Device>> devices) {
  std::lock_guard lock(store().mutex);
  store().settings.microphones = keep(std::move(devices));
}

// The exclusive lock waits for running deliveries, so once this returns the previous listener is
// no longer in use by this object. It must not be called from inside one of this object's
// callbacks: that thread already holds the lock shared and would wait for itself.
void FakeObject::setEvent(IHnLiveEventListener* listener) {
  std::unique_lock lock(listeners_);
  event_ = listener;
}

void FakeObject::setFrame(IHnLiveVideoFrameListener* listener) {
  std::unique_lock lock(listeners_);
  frame_ = listener;
}

// The shared lock is held through the callback, which keeps the listener set for that time and
// still lets several threads deliver at once. Without a listener the event is dropped.
void FakeObject::deliverEvent(int32_t id, const char* msg) {
  std::shared_lock lock(listeners_);
  if (event_) event_->onEvent(id, msg, 0);
}

void FakeObject::deliverStatus(const char* msg) {
  std::shared_lock lock(listeners_);
  if (event_) event_->onNetStatus(msg, 0);
}

void FakeObject::deliverFrame(const HnLiveSdkVideoFrame& frame) {
  std::shared_lock lock(listeners_);
  if (frame_) frame_->onVideoFrame(&frame, 0);
}

void FakePlayer::setEventListener(IHnLiveEventListener* listener) {
  // The line is written before the listener changes, so the log shows the call even while the
  // setter still waits for a running callback.
  logObjectCall(name_, "setEventListener", args({listenerArg(listener)}));
  setEvent(listener);
}

// The format is only logged; it does not affect the frames that deliverFrame passes on.
void FakePlayer::setVideoFrameListener(IHnLiveVideoFrameListener* listener, int32_t format) {
  logObjectCall(name_, "setVideoFrameListener", args({listenerArg(listener), format}));
  setFrame(listener);
}

// Marks the object as playing whatever the url is, null included, and raises no event by itself.
void FakePlayer::startPlay(const char* url, int32_t playType) {
  logObjectCall(name_, "startPlay", args({textArg(url), playType}));
  playing_ = true;
}

void FakePlayer::stopPlay() {
  logObjectCall(name_, "stopPlay");
  playing_ = false;
}

bool FakePlayer::isPlaying() {
  // A forced answer wins over the object's own flag: with `playing` set to false, a started player
  // still reports false. Removing the override brings back the flag, which startPlay and stopPlay
  // kept up to date meanwhile.
  const bool answer = settings().playing.value_or(playing_.load());
  // Built by hand because logObjectCall has no place for a result.
  Json::Value entry(Json::objectValue);
  entry["call"] = "isPlaying";
  entry["obj"] = name_;
  entry["args"] = Json::Value(Json::arrayValue);
  entry["result"] = answer;
  logCall(std::move(entry));
  return answer;
}

void FakePlayer::setMute(bool mute) { logObjectCall(name_, "setMute", args({mute})); }

void FakePlayer::setMuteVideo(bool mute) { logObjectCall(name_, "setMuteVideo", args({mute})); }

void FakePlayer::setConfig(const char* json) { logObjectCall(name_, "setConfig", args({textArg(json)})); }

void FakePlayer::setRenderMode(int32_t mode) { logObjectCall(name_, "setRenderMode", args({mode})); }

void FakePlayer::enableAudioVolumeEvaluation(int32_t intervalMs) {
  logObjectCall(name_, "enableAudioVolumeEvaluation", args({intervalMs}));
}

void FakePlayer::setAudioVolumeEvaluationListener(IHnLiveAudioVolumeEvaluationListener* listener) {
  logObjectCall(name_, "setAudioVolumeEvaluationListener", args({listenerArg(listener)}));
  // Uses the same lock as the other listeners, so unsetting this one also waits for a running
  // volume callback.
  std::unique_lock lock(listeners_);
  volume_ = listener;
}

void FakePlayer::setPlayerId(int32_t id) { logObjectCall(name_, "setPlayerId", args({id})); }

// Replaces the base version, which does nothing; a volume raised on a pusher is therefore ignored.
void FakePlayer::deliverVolume(int32_t volume) {
  std::shared_lock lock(listeners_);
  if (volume_) volume_->onAudioVolumeEvaluation(volume, 0);
}

void FakePusher::setEventListener(IHnLiveEventListener* listener) {
  logObjectCall(name_, "setEventListener", args({listenerArg(listener)}));
  setEvent(listener);
}

// Only logged: the url is not remembered for startPush, and the pushing flag does not change.
void FakePusher::setPushUrl(const char* url) { logObjectCall(name_, "setPushUrl", args({textArg(url)})); }

void FakePusher::startPush(const char* url) {
  logObjectCall(name_, "startPush", args({textArg(url)}));
  pushing_ = true;
}

void FakePusher::stopPush() {
  logObjectCall(name_, "stopPush");
  pushing_ = false;
}

bool FakePusher::isPushing() {
  // As for the player, a forced answer comes first and the flag from startPush and stopPush is the
  // fallback.
  const bool answer = settings().pushing.value_or(pushing_.load());
  Json::Value entry(Json::objectValue);
  entry["call"] = "isPushing";
  entry["obj"] = name_;
  entry["args"] = Json::Value(Json::arrayValue);
  entry["result"] = answer;
  logCall(std::move(entry));
  return answer;
}

// Preview and audio capture are independent of the pushing flag and leave nothing behind but their
// log lines.
void FakePusher::startCameraPreview() { logObjectCall(name_, "startCameraPreview"); }

void FakePusher::stopCameraPreview() { logObjectCall(name_, "stopCameraPreview"); }

void FakePusher::startAudioCapture() { logObjectCall(name_, "startAudioCapture"); }

void FakePusher::stopAudioCapture() { logObjectCall(name_, "stopAudioCapture"); }

void FakePusher::setConfig(const char* json) { logObjectCall(name_, "setConfig", args({textArg(json)})); }

void FakePusher::setVideoFrameListener(IHnLiveVideoFrameListener* listener) {
  logObjectCall(name_, "setVideoFrameListener", args({listenerArg(listener)}));
  setFrame(listener);
}

void FakePusher::setPushMode(int32_t mode, int32_t second) {
  logObjectCall(name_, "setPushMode", args({mode, second}));
}

void FakePusher::setBeautyStyle(int32_t style, int32_t beauty, int32_t whiteness, int32_t ruddiness) {
  logObjectCall(name_, "setBeautyStyle", args({style, beauty, whiteness, ruddiness}));
}

// The four values are logged in parameter order and not checked, so out-of-range numbers show up
// in the log as given.
void FakePusher::setVideoQuality(int32_t resolution, int32_t flag, int32_t bitrate, int32_t fps) {
  logObjectCall(name_, "setVideoQuality", args({resolution, flag, bitrate, fps}));
}

void FakePusher::setLocalMirror(bool mirror) { logObjectCall(name_, "setLocalMirror", args({mirror})); }

void FakePusher::setMirror(bool mirror) { logObjectCall(name_, "setMirror", args({mirror})); }

void FakePusher::setMute(bool mute) { logObjectCall(name_, "setMute", args({mute})); }

// Hands out the current process-wide list, the same for all pushers, or null when none is set. The
// store owns it, so the caller must not delete it; a later setCameras affects only later calls.
IHnLiveDeviceCollection* FakePusher::cameraDevices() {
  logObjectCall(name_, "cameraDevices");
  return settings().cameras;
}

void FakePusher::setCurrentCamera(const char* id) { logObjectCall(name_, "setCurrentCamera", args({textArg(id)})); }

IHnLiveDeviceCollection* FakePusher::microphoneDevices() {
  logObjectCall(name_, "microphoneDevices");
  return settings().microphones;
}

// The id is not compared with the microphone list, and the choice is not remembered.
void FakePusher::setCurrentMicrophone(const char* id) {
  logObjectCall(name_, "setCurrentMicrophone", args({textArg(id)}));
}

// The id does not rename the object: its log lines keep name_ as "obj".
void FakePusher::setPusherId(int32_t id) { logObjectCall(name_, "setPusherId", args({id})); }

}  // namespace fake_live_sdk
