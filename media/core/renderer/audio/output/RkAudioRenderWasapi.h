// The WASAPI back end: a shared-mode audio client on a designated or the
// default render endpoint; the padding is the client's current padding.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/renderer/audio/output/IRkAudioRenderSystem.h"
#include "platform/audio/Wasapi.h"

class RkAudioRenderWasapi : public IRkAudioRenderSystem {
 public:
  RkAudioRenderWasapi() = default;
  ~RkAudioRenderWasapi() override = default;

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

  // The buffer duration in 100-ns units asked for `frames` at `rate`.
  static uint64_t bufferDuration(uint32_t frames, uint32_t rate);

 private:
  std::mutex m_mutex;
  int32_t m_state = 0;
  uint32_t m_blockAlign = 0;
  uint32_t m_bufferFrames = 0;
  std::shared_ptr<WAVEFORMATEX> m_format;
  std::unique_ptr<platform::audio::AudioClient> m_client;  // with its render client and stream volume
  bool m_clientReady = false;
};
