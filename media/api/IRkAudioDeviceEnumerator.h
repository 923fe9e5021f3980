// The machine's audio output devices for the host: DirectSound drivers,
// WASAPI render endpoints and waveOut devices, each as one fixed-size record
// naming the core's audio renderer that plays on it, an id that renderer
// understands and a display name.
#pragma once

#include <cstdint>

struct RkAudioDeviceInfo {
  // The core's audio renderer type: 8 DirectSound, 9 WASAPI, 10 waveOut.
  int32_t deviceType;
  // DirectSound: the GUID as text; WASAPI: the endpoint id; waveOut: the
  // product name; empty for a default-device entry. Zero-terminated, zero-filled.
  char16_t deviceId[128];
  // The display name, zero-terminated, zero-filled.
  char16_t deviceName[256];
};

class IRkAudioDeviceEnumerator {
 public:
  virtual ~IRkAudioDeviceEnumerator() = default;
  // Rebuilds the list; always 0.
  virtual int32_t Enumerate() = 0;
  virtual int32_t GetDeviceCount() = 0;
  // Copies record `index`; nothing for a null record or an index not below the count.
  virtual void GetDeviceInfo(uint32_t index, RkAudioDeviceInfo* info) = 0;
};
