// The waveOut back end: a ring of PCM bytes of its own, handed to the device
// in 50-ms chunks through three wave headers by a wave thread that receives
// the device's completion messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/core/renderer/audio/output/IRkAudioRenderSystem.h"
#include "media/core/utils/RkThread.h"
#include "platform/audio/VirtualSoundSystem.h"
#include "platform/audio/WaveOut.h"

class RkAudioRenderWaveout : public IRkAudioRenderSystem {
 public:
  RkAudioRenderWaveout();
  ~RkAudioRenderWaveout() override;

  int32_t Create(const char16_t* deviceId) override;
  int32_t GetType() override;
  int32_t IsAudioParamsSupported(const WAVEFORMATEX* format) override;
  int32_t GetPreferredSupportedAudioParams(WAVEFORMATEX* format) override;
  int32_t Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) override;
  int32_t GetPaddingFrameCount(uint32_t* frames) override;
  int32_t WriteFrames(const uint8_t* data, uint32_t frames) override;
  int32_t Start() override;
  int32_t Pause() override;
  int32_t SetVolume(float volume) override;
  int32_t Reset() override;
  int32_t Destroy() override;
  int32_t GetState() override;

  // The waveOut volume word pair for a volume of 0 to 100.
  static uint32_t volumeWord(float volume);

  // For tests.
  struct Accounting {
    uint32_t ringSize, chunk, writeOffset, readOffset, inFlight, freeBytes, generation;
  };
  Accounting accounting();
  uint32_t device();
  // Bytes of each header handed to the device so far, in order.
  std::vector<uint32_t> submissions();
  // Headers back in the wave thread's pool.
  size_t poolSize();

 private:
  int32_t TryDeviceWithFormat(uint32_t device, const WAVEFORMATEX* format, uint32_t* mmresult);
  void DoThreadLoop();
  void OnWaveDone(platform::audio::WaveHeader* header);
  void DealWithWriteFrame();
  int32_t SubmitWaveBuffer(platform::audio::WaveHeader* header);
  uint32_t pendingLocked() const { return m_ringSize - m_free - m_inFlight; }
  void StopThread(const std::function<void()>& whileJoining);

  std::recursive_mutex m_mutex;
  int32_t m_state = 0;
  WAVEFORMATEX m_format;
  uint32_t m_device = platform::audio::WAVE_MAPPER;
  platform::audio::HWAVEOUT m_handle = nullptr;
  std::shared_ptr<uint8_t[]> m_ring;
  uint32_t m_ringSize = 0;
  uint32_t m_chunk = 0;
  uint32_t m_writeOffset = 0;
  uint32_t m_readOffset = 0;
  uint32_t m_inFlight = 0;
  uint32_t m_free = 0;
  uint32_t m_generation = 0;
  RkThread m_thread;
  uint32_t m_threadId = 0;
  int32_t m_playError = 0;
  platform::audio::ClockUser m_waveClockUser{false};  // handed to the wave thread
  // The wave thread's own pool of headers.
  std::vector<platform::audio::WaveHeader*> m_pool;
  std::vector<uint32_t> m_submissions;
};
