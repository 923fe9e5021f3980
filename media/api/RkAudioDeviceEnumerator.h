// Lists the audio output devices through DirectSound, WASAPI and waveOut in
// turn (the platform's sound-system stand-in on Linux). One instance per
// process; every operation holds its recursive lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/api/IRkAudioDeviceEnumerator.h"

namespace support {
class Clock;
}

class RkAudioDeviceEnumerator final : public IRkAudioDeviceEnumerator {
 public:
  // The process-wide enumerator, empty until its first Enumerate.
  static RkAudioDeviceEnumerator& GetInstance();
  // Times the enumeration steps for their log lines; the steady clock by default.
  explicit RkAudioDeviceEnumerator(support::Clock* clock = nullptr);

  int32_t Enumerate() override;
  int32_t GetDeviceCount() override;
  void GetDeviceInfo(uint32_t index, RkAudioDeviceInfo* info) override;

  // Ignored for a null id or name or a type of 99 or more. Texts longer than
  // the record's fields are cut at a character boundary.
  void AddDevice(int32_t type, const char16_t* id, const char16_t* name);

 private:
  int32_t EnumDSoundDevices();
  int32_t EnumWasapiDevices();
  int32_t EnumWaveOutDevices();

  support::Clock& m_clock;
  std::recursive_mutex m_lock;
  std::vector<RkAudioDeviceInfo> m_devices;
};
