/*
 * Presents the endpoints of the shared sound system as enumerators, devices and streams. An
 * enumerator holds no state of its own: it copies endpoint configurations into device objects, so
 * a device's id and name stay as they were when it was made, while its state and session volume
 * are asked for afresh. A device activates a stream client, which must be initialized before it
 * can start or take data. Frames go through a staging buffer into a ring, and drain from there to
 * the capture as the clock moves. The stream does this catching up inside its own calls, or when
 * the sound system asks for it.
 */
#include "platform/audio/Wasapi.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/DirectSound.h"

namespace platform::audio {

int32_t createDeviceEnumerator(std::unique_ptr<MMDeviceEnumerator>* out) {
  if (!out) return E_POINTER;
  // Asked after the null check, so a call with a null pointer does not use up an injected failure.
  if (auto failure = soundSystem().failureFor("CoCreateInstance(MMDeviceEnumerator)")) return *failure;
  *out = std::make_unique<MMDeviceEnumerator>();
  return S_OK;
}

int32_t MMDeviceEnumerator::GetDevice(const std::u16string& id, std::unique_ptr<MMDevice>* device) {
  if (!device) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDeviceEnumerator::GetDevice")) return *failure;
  std::optional<EndpointConfig> e = soundSystem().endpoint(fromU16(id));
  // An inactive endpoint is still returned here; a caller that needs a live one has to check its
  // state.
  if (!e) return E_NOTFOUND;
  *device = std::make_unique<MMDevice>(*e);
  return S_OK;
}

// The role is ignored: all roles share one default.
int32_t MMDeviceEnumerator::GetDefaultAudioEndpoint(int32_t flow, int32_t, std::unique_ptr<MMDevice>* device) {
  if (!device) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDeviceEnumerator::GetDefaultAudioEndpoint")) return *failure;
  if (flow != eRender) return E_NOTFOUND;
  VirtualSoundSystem& s = soundSystem();
  std::optional<EndpointConfig> e = s.endpoint(s.defaultEndpointId());
  // The id and the endpoint come from two separate calls, so the endpoint may be gone or inactive
  // by now; both cases report not found.
  if (!e || !e->active) return E_NOTFOUND;
  *device = std::make_unique<MMDevice>(*e);
  return S_OK;
}

int32_t MMDeviceEnumerator::EnumAudioEndpoints(int32_t flow, uint32_t stateMask,
                                               std::vector<std::unique_ptr<MMDevice>>* devices) {
  if (!devices) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDeviceEnumerator::EnumAudioEndpoints")) return *failure;
  devices->clear();
  // Asking for capture endpoints succeeds with an empty list, whereas GetDefaultAudioEndpoint
  // answers E_NOTFOUND for them.
  if (flow != eRender) return S_OK;
  for (EndpointConfig& e : soundSystem().endpoints()) {
    // An inactive endpoint has state 0, so no mask can select it.
    const uint32_t state = e.active ? DEVICE_STATE_ACTIVE : 0;
    if (state & stateMask) devices->push_back(std::make_unique<MMDevice>(std::move(e)));
  }
  return S_OK;
}

int32_t MMDeviceEnumerator::EnumAudioEndpoints(int32_t flow, uint32_t stateMask,
                                               std::unique_ptr<MMDeviceCollection>* collection) {
  if (!collection) return E_POINTER;
  std::vector<std::unique_ptr<MMDevice>> devices;
  // Going through the vector overload keeps the filtering in one place and asks for an injected
  // failure once per call. On failure the caller's collection is left untouched.
  const int32_t hr = EnumAudioEndpoints(flow, stateMask, &devices);
  if (hr != S_OK) return hr;
  std::vector<EndpointConfig> endpoints;
  for (const auto& device : devices) endpoints.push_back(device->config());
  *collection = std::make_unique<MMDeviceCollection>(std::move(endpoints));
  return S_OK;
}

int32_t MMDeviceCollection::GetCount(uint32_t* count) const {
  if (!count) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDeviceCollection::GetCount")) return *failure;
  *count = static_cast<uint32_t>(endpoints_.size());
  return S_OK;
}

// Each call builds a new device from the stored snapshot, so asking twice for one index gives two
// independent objects.
int32_t MMDeviceCollection::Item(uint32_t index, std::unique_ptr<MMDevice>* device) const {
  if (!device) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDeviceCollection::Item")) return *failure;
  if (index >= endpoints_.size()) return E_INVALIDARG;
  *device = std::make_unique<MMDevice>(endpoints_[index]);
  return S_OK;
}

int32_t MMDevice::GetId(std::u16string* id) const {
  if (!id) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDevice::GetId")) return *failure;
  *id = toU16(config_.id);
  return S_OK;
}

int32_t MMDevice::OpenPropertyStore(std::unique_ptr<PropertyStore>* store) const {
  if (!store) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDevice::OpenPropertyStore")) return *failure;
  *store = std::make_unique<PropertyStore>(config_.friendlyName);
  return S_OK;
}

int32_t PropertyStore::GetFriendlyName(std::u16string* name) const {
  if (!name) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IPropertyStore::GetValue")) return *failure;
  *name = friendlyName_;
  return S_OK;
}

// The registration lives in the sound system and outlasts this enumerator. It keeps a raw pointer,
// so the client must stay alive until it is unregistered.
int32_t MMDeviceEnumerator::RegisterEndpointNotificationCallback(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  soundSystem().registerClient(client);
  return S_OK;
}

int32_t MMDeviceEnumerator::UnregisterEndpointNotificationCallback(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  soundSystem().unregisterClient(client);
  return S_OK;
}

uint32_t MMDevice::GetState() const { return soundSystem().isEndpointActive(config_.id) ? DEVICE_STATE_ACTIVE : 0; }

// Reads the same name as the property store does, but has no injected failure of its own.
int32_t MMDevice::GetFriendlyName(std::u16string* name) const {
  if (!name) return E_POINTER;
  *name = config_.friendlyName;
  return S_OK;
}

int32_t MMDevice::ActivateAudioClient(std::unique_ptr<AudioClient>* client) {
  if (!client) return E_POINTER;
  if (auto failure = soundSystem().failureFor("IMMDevice::Activate")) return *failure;
  // Asked live, because the copied configuration may still say active after an unplug.
  if (!soundSystem().isEndpointActive(config_.id)) return AUDCLNT_E_DEVICE_INVALIDATED;
  *client = std::make_unique<AudioClient>(config_.id);
  return S_OK;
}

SessionVolume MMDevice::GetSessionVolume() const { return soundSystem().sessionVolume(config_.id); }

// Takes the mix format as a starting value and registers a raw pointer to itself, which the
// destructor has to withdraw. Until Initialize succeeds, advancing this client does nothing.
AudioClient::AudioClient(std::string endpointId) : endpointId_(std::move(endpointId)) {
  if (std::optional<EndpointConfig> e = soundSystem().endpoint(endpointId_)) format_ = e->mixFormat;
  soundSystem().addDevice(this);
}

AudioClient::~AudioClient() { soundSystem().removeDevice(this); }

// Reads no member that changes, so it can be called with or without mutex_ held.
int32_t AudioClient::deviceCheck() {
  return soundSystem().isEndpointActive(endpointId_) ? S_OK : AUDCLNT_E_DEVICE_INVALIDATED;
}

// Plays what the clock says has elapsed since the last call. The caller must hold mutex_.
void AudioClient::advanceLocked() {
  if (!initialized_ || !running_) return;
  const int64_t now = soundSystem().clock().nowUs();
  // Counted from the start time and not from the last call, so rounding does not add up. At 44100
  // Hz, ten steps of 1 ms would give 10 * 44 = 440 frames, while the total gives 441.
  const int64_t total = framesBetween(startUs_, now, format_.samplesPerSec);
  int64_t frames = total - framesDone_;
  // Updated before the endpoint check, so time that passes while the endpoint is inactive is
  // dropped and not played later in one burst.
  framesDone_ = total;
  if (frames <= 0 || !soundSystem().isEndpointActive(endpointId_)) return;
  const uint32_t align = format_.blockAlign;
  // With 480 frames elapsed and 300 queued, 300 come from the ring and the other 180 are captured
  // as silence below.
  const uint32_t played = static_cast<uint32_t>(std::min<int64_t>(frames, padding_));
  uint32_t left = played;
  while (left > 0) {
    // Split where the ring ends: with 960 frames, a read position of 900 and 100 to play, the runs
    // are 60 and 40.
    const uint32_t run = std::min(left, bufferFrames_ - readFrame_);
    soundSystem().appendCapture(format_, ring_.data() + static_cast<size_t>(readFrame_) * align,
                                static_cast<size_t>(run) * align);
    readFrame_ = (readFrame_ + run) % bufferFrames_;
    left -= run;
  }
  padding_ -= played;
  // A running stream with nothing queued plays silence (a glitch).
  if (frames > played) soundSystem().appendCapture(format_, nullptr, static_cast<size_t>(frames - played) * align);
}

// Entry point for callers that do not hold the lock. mutex_ is not recursive, so methods that
// already hold it call advanceLocked directly.
void AudioClient::advanceToNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  advanceLocked();
}

int32_t AudioClient::Initialize(int32_t shareMode, uint32_t, int64_t bufferDuration, int64_t,
                                const WaveFormat* format, const std::string*) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::Initialize")) return *failure;
  if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
  if (!format) return E_POINTER;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  if (shareMode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  std::optional<EndpointConfig> e = soundSystem().endpoint(endpointId_);
  // Compared with the endpoint's present mix format, not with the copy taken at construction.
  if (!e || !(*format == e->mixFormat)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  if (bufferDuration < 0) return E_INVALIDARG;
  const uint32_t rate = format->samplesPerSec;
  // At least 1, so that a rate below 100 Hz does not lead to a division by zero below.
  const uint32_t period = std::max<uint32_t>(1, rate / 100);
  // Both divisions round up. At 48000 Hz a duration of 205000 (20.5 ms) is 984 frames, which
  // becomes three periods of 480, or 1440. A duration of 0 gives one period.
  uint64_t frames = (static_cast<uint64_t>(bufferDuration) * rate + 9999999) / 10000000;
  frames = std::max<uint64_t>(period, (frames + period - 1) / period * period);
  // More than ten seconds of audio is refused.
  if (frames > 10u * rate) return AUDCLNT_E_BUFFER_SIZE_ERROR;
  // Members change only after every check has passed, so a failed call can be repeated.
  format_ = *format;
  bufferFrames_ = static_cast<uint32_t>(frames);
  ring_.assign(static_cast<size_t>(bufferFrames_) * format_.blockAlign, 0);
  volumes_.assign(format_.channels, 1.0f);
  initialized_ = true;
  return S_OK;
}

int32_t AudioClient::GetBufferSize(uint32_t* frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::GetBufferSize")) return *failure;
  if (!frames) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  *frames = bufferFrames_;
  return S_OK;
}

int32_t AudioClient::GetMixFormat(WaveFormat* format) {
  if (!format) return E_POINTER;
  std::optional<EndpointConfig> e = soundSystem().endpoint(endpointId_);
  if (!e) return AUDCLNT_E_DEVICE_INVALIDATED;
  *format = e->mixFormat;
  return S_OK;
}

int32_t AudioClient::IsFormatSupported(int32_t shareMode, const WaveFormat* format,
                                       std::unique_ptr<WaveFormat>* closest) {
  if (auto failure = soundSystem().failureFor("IAudioClient::IsFormatSupported")) return *failure;
  if (!format) return E_POINTER;
  // Cleared before the remaining checks, so a later error leaves no stale suggestion behind.
  if (closest) closest->reset();
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  std::optional<EndpointConfig> e = soundSystem().endpoint(endpointId_);
  if (!e) return AUDCLNT_E_DEVICE_INVALIDATED;
  if (*format == e->mixFormat) return S_OK;
  if (shareMode != AUDCLNT_SHAREMODE_SHARED || !isPlayableFormat(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  // A null pointer matters only here, where there is a closest match to hand back.
  if (!closest) return E_POINTER;
  *closest = std::make_unique<WaveFormat>(e->mixFormat);
  return S_FALSE;
}

int32_t AudioClient::GetCurrentPadding(uint32_t* frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::GetCurrentPadding")) return *failure;
  if (!frames) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  // Frames played since the last call must be taken off first, or the padding would be too high.
  advanceLocked();
  *frames = padding_;
  return S_OK;
}

int32_t AudioClient::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::Start")) return *failure;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  if (running_) return AUDCLNT_E_NOT_STOPPED;
  running_ = true;
  // Restarts the time base, so the stopped time is not counted. Queued frames and the read
  // position are kept, and playback resumes where it stopped.
  startUs_ = soundSystem().clock().nowUs();
  framesDone_ = 0;
  return S_OK;
}

int32_t AudioClient::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::Stop")) return *failure;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  // Must come before running_ is cleared, otherwise the frames played up to this moment would be
  // lost.
  advanceLocked();
  if (!running_) return S_FALSE;
  running_ = false;
  return S_OK;
}

int32_t AudioClient::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioClient::Reset")) return *failure;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (running_) return AUDCLNT_E_NOT_STOPPED;
  // The ring's bytes can stay, since nothing beyond the padding is read.
  padding_ = 0;
  readFrame_ = 0;
  return S_OK;
}

int32_t AudioClient::GetBuffer(uint32_t frames, uint8_t** data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioRenderClient::GetBuffer")) return *failure;
  if (!data) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (const int32_t hr = deviceCheck(); hr != S_OK) return hr;
  advanceLocked();
  // The subtraction cannot wrap, as padding_ does not exceed bufferFrames_.
  if (frames > bufferFrames_ - padding_) return AUDCLNT_E_BUFFER_TOO_LARGE;
  // The caller writes here and not into the ring, which may wrap. The pointer holds until the next
  // GetBuffer, which also replaces an unreleased request.
  staging_.assign(static_cast<size_t>(frames) * format_.blockAlign, 0);
  pendingGet_ = frames;
  *data = staging_.data();
  return S_OK;
}

int32_t AudioClient::ReleaseBuffer(uint32_t frames, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioRenderClient::ReleaseBuffer")) return *failure;
  // Fewer frames than requested may be released; the rest are discarded. This error leaves the
  // request pending, so the caller can try again.
  if (frames > pendingGet_) return AUDCLNT_E_BUFFER_SIZE_ERROR;
  // Advancing first charges the elapsed time to the old contents. Done after the copy, it would
  // play new frames in place of silence that has already passed.
  advanceLocked();
  const uint32_t align = format_.blockAlign;
  // The write position is derived, not stored: with 960 frames, reading at 700 with 400 queued, it
  // is 1100 % 960 = 140.
  uint32_t writeFrame = (readFrame_ + padding_) % bufferFrames_;
  uint32_t done = 0;
  while (done < frames) {
    const uint32_t run = std::min(frames - done, bufferFrames_ - writeFrame);
    memcpy(ring_.data() + static_cast<size_t>(writeFrame) * align, staging_.data() + static_cast<size_t>(done) * align,
           static_cast<size_t>(run) * align);
    writeFrame = (writeFrame + run) % bufferFrames_;
    done += run;
  }
  padding_ += frames;
  pendingGet_ = 0;
  return S_OK;
}

int32_t AudioClient::GetChannelCount(uint32_t* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!count) return E_POINTER;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  *count = format_.channels;
  return S_OK;
}

// Values are kept for streamVolumes; the captured frames are not scaled by them.
int32_t AudioClient::SetAllVolumes(uint32_t count, const float* volumes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto failure = soundSystem().failureFor("IAudioStreamVolume::SetAllVolumes")) return *failure;
  if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  if (!volumes || count != format_.channels) return E_INVALIDARG;
  // The negated test also rejects NaN. All values are checked before any is stored, so a bad one
  // leaves the old volumes in place.
  for (uint32_t i = 0; i < count; ++i)
    if (!(volumes[i] >= 0.0f && volumes[i] <= 1.0f)) return E_INVALIDARG;
  volumes_.assign(volumes, volumes + count);
  return S_OK;
}

// Returns a copy made under the lock; it is empty until Initialize succeeds.
std::vector<float> AudioClient::streamVolumes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return volumes_;
}

}  // namespace platform::audio
