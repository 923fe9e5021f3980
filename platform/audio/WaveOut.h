// waveOut-like face of the virtual sound system: numbered devices (the active
// endpoints in order) and the mapper (the default endpoint); headers written
// to a device play one after another at the format's rate, and each finished
// header is posted as WOM_DONE to the callback thread's message queue
// (platform/threadmsg). waveOutReset finishes every outstanding header at once.
// Call names for failure injection: "waveOutOpen" (opening a device),
// "waveOutOpen(query)" (WAVE_FORMAT_QUERY), "waveOutPrepareHeader",
// "waveOutWrite", "waveOutReset", "waveOutSetVolume", "waveOutGetDevCaps".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/WaveFormat.h"

namespace platform::audio {

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t WAVE_FORMAT_QUERY = 0x1;
inline constexpr uint32_t CALLBACK_NULL = 0x0;
inline constexpr uint32_t CALLBACK_THREAD = 0x20000;
inline constexpr uint32_t WOM_OPEN = 0x3BB;
inline constexpr uint32_t WOM_CLOSE = 0x3BC;
inline constexpr uint32_t WOM_DONE = 0x3BD;
inline constexpr uint32_t WHDR_DONE = 0x1;
inline constexpr uint32_t WHDR_PREPARED = 0x2;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
};

struct WaveOutCaps {
  std::u16string productName;
  uint16_t channels = 0;
};

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

uint32_t waveOutGetNumDevs();
uint32_t waveOutGetDevCaps(uint32_t device, WaveOutCaps* caps);
// flags: WAVE_FORMAT_QUERY (only judges the format; `out` may be null) or
// CALLBACK_THREAD with the receiving thread's id in `callback`.
uint32_t waveOutOpen(HWAVEOUT* out, uint32_t device, const WaveFormat* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags);
uint32_t waveOutPrepareHeader(HWAVEOUT h, WaveHeader* header);
uint32_t waveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header);
uint32_t waveOutWrite(HWAVEOUT h, WaveHeader* header);
uint32_t waveOutReset(HWAVEOUT h);
// Low word left, high word right, 0xFFFF full.
uint32_t waveOutSetVolume(HWAVEOUT h, uint32_t volume);
uint32_t waveOutGetVolume(HWAVEOUT h, uint32_t* volume);
uint32_t waveOutClose(HWAVEOUT h);

class WaveOutDevice : public PlayingDevice {
 public:
  WaveOutDevice(std::string endpointId, const WaveFormat& format, uint32_t callbackThread);
  ~WaveOutDevice() override;
  WaveOutDevice(const WaveOutDevice&) = delete;
  WaveOutDevice& operator=(const WaveOutDevice&) = delete;

  uint32_t write(WaveHeader* header);
  uint32_t reset();
  uint32_t setVolume(uint32_t volume);
  uint32_t volume();
  bool busy();
  void advanceToNow() override;

 private:
  void pump();
  void completeHeadLocked(int64_t endUs);

  std::mutex mutex_;
  std::condition_variable cond_;
  const std::string endpointId_;
  const WaveFormat format_;
  const uint32_t callbackThread_;
  std::deque<WaveHeader*> queue_;
  int64_t headStartUs_ = 0;
  uint32_t volume_ = 0xFFFFFFFFu;
  bool quit_ = false;
  PendingWake wake_;
  ClockUser clockUser_;
  std::thread thread_;
};

}  // namespace platform::audio
