// WASAPI-like face of the virtual sound system: a device enumerator with
// endpoint notifications, endpoints with their properties and session volume,
// and a shared-mode audio client (render client and stream volume folded in)
// whose padding drains with the clock.
// Call names for failure injection: "CoCreateInstance(MMDeviceEnumerator)",
// "IMMDeviceEnumerator::GetDevice", "IMMDeviceEnumerator::GetDefaultAudioEndpoint",
// "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount",
// "IMMDeviceCollection::Item", "IMMDevice::GetId", "IMMDevice::OpenPropertyStore",
// "IPropertyStore::GetValue", "IMMDevice::Activate",
// "IAudioClient::" + Initialize, GetBufferSize, IsFormatSupported,
// GetCurrentPadding, Start, Stop, Reset; "IAudioRenderClient::GetBuffer",
// "IAudioRenderClient::ReleaseBuffer", "IAudioStreamVolume::SetAllVolumes".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/WaveFormat.h"

namespace platform::audio {

inline constexpr int32_t AUDCLNT_SHAREMODE_SHARED = 0;
inline constexpr int32_t AUDCLNT_SHAREMODE_EXCLUSIVE = 1;
inline constexpr uint32_t AUDCLNT_STREAMFLAGS_NOPERSIST = 0x80000;

class AudioClient : public PlayingDevice {
 public:
  explicit AudioClient(std::string endpointId);
  ~AudioClient() override;
  AudioClient(const AudioClient&) = delete;
  AudioClient& operator=(const AudioClient&) = delete;

  // Shared mode only; the format must be the endpoint's mix format. The buffer
  // is the duration (100-ns units) in frames, rounded up to 10-ms periods.
  int32_t Initialize(int32_t shareMode, uint32_t streamFlags, int64_t bufferDuration, int64_t periodicity,
                     const WaveFormat* format, const std::string* sessionGuid);
  int32_t GetBufferSize(uint32_t* frames);
  // S_OK for the mix format; S_FALSE with the mix format as closest match for
  // another playable format; AUDCLNT_E_UNSUPPORTED_FORMAT otherwise.
  int32_t IsFormatSupported(int32_t shareMode, const WaveFormat* format, std::unique_ptr<WaveFormat>* closest);
  int32_t GetMixFormat(WaveFormat* format);
  int32_t GetCurrentPadding(uint32_t* frames);
  int32_t Start();
  int32_t Stop();
  int32_t Reset();
  // IAudioRenderClient
  int32_t GetBuffer(uint32_t frames, uint8_t** data);
  int32_t ReleaseBuffer(uint32_t frames, uint32_t flags);
  // IAudioStreamVolume
  int32_t GetChannelCount(uint32_t* count);
  int32_t SetAllVolumes(uint32_t count, const float* volumes);
  std::vector<float> streamVolumes();

  void advanceToNow() override;

 private:
  int32_t deviceCheck();
  void advanceLocked();

  std::mutex mutex_;
  const std::string endpointId_;
  bool initialized_ = false;
  bool running_ = false;
  WaveFormat format_;
  std::vector<uint8_t> ring_;
  uint32_t bufferFrames_ = 0;
  uint32_t readFrame_ = 0;
  uint32_t padding_ = 0;
  uint32_t pendingGet_ = 0;
  std::vector<uint8_t> staging_;
  std::vector<float> volumes_;
  int64_t startUs_ = 0;
  int64_t framesDone_ = 0;
};

class MMDevice;

// The endpoint's property store, opened for reading.
class PropertyStore {
 public:
  explicit PropertyStore(std::u16string friendlyName) : friendlyName_(std::move(friendlyName)) {}
  // PKEY_Device_FriendlyName ({A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14).
  int32_t GetFriendlyName(std::u16string* name) const;

 private:
  std::u16string friendlyName_;
};

class MMDevice {
 public:
  explicit MMDevice(EndpointConfig config) : config_(std::move(config)) {}
  std::u16string GetId() const { return toU16(config_.id); }
  // IMMDevice::GetId as the SDK calls it, with its failure.
  int32_t GetId(std::u16string* id) const;
  int32_t OpenPropertyStore(std::unique_ptr<PropertyStore>* store) const;
  uint32_t GetState() const;
  // PKEY_Device_FriendlyName from the property store.
  int32_t GetFriendlyName(std::u16string* name) const;
  int32_t ActivateAudioClient(std::unique_ptr<AudioClient>* client);
  // This process's session volume on the endpoint (read-only view).
  SessionVolume GetSessionVolume() const;
  const EndpointConfig& config() const { return config_; }

 private:
  EndpointConfig config_;
};

// The endpoints EnumAudioEndpoints collected, by index.
class MMDeviceCollection {
 public:
  explicit MMDeviceCollection(std::vector<EndpointConfig> endpoints) : endpoints_(std::move(endpoints)) {}
  int32_t GetCount(uint32_t* count) const;
  int32_t Item(uint32_t index, std::unique_ptr<MMDevice>* device) const;

 private:
  std::vector<EndpointConfig> endpoints_;
};

class MMDeviceEnumerator {
 public:
  int32_t EnumAudioEndpoints(int32_t flow, uint32_t stateMask, std::unique_ptr<MMDeviceCollection>* collection);
  int32_t GetDevice(const std::u16string& id, std::unique_ptr<MMDevice>* device);
  int32_t GetDefaultAudioEndpoint(int32_t flow, int32_t role, std::unique_ptr<MMDevice>* device);
  int32_t EnumAudioEndpoints(int32_t flow, uint32_t stateMask, std::vector<std::unique_ptr<MMDevice>>* devices);
  int32_t RegisterEndpointNotificationCallback(IMMNotificationClient* client);
  int32_t UnregisterEndpointNotificationCallback(IMMNotificationClient* client);
};

// CoCreateInstance(CLSID_MMDeviceEnumerator).
int32_t createDeviceEnumerator(std::unique_ptr<MMDeviceEnumerator>* out);

}  // namespace platform::audio
