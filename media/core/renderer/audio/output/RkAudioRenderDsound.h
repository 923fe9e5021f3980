// The DirectSound back end: one looping secondary buffer filled at a write
// offset of our own; the play cursor gives the padding. A lost buffer is
// restored in place, any other device failure re-creates the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/renderer/audio/output/IRkAudioRenderSystem.h"
#include "platform/audio/DirectSound.h"

class RkAudioRenderDsound : public IRkAudioRenderSystem {
 public:
  RkAudioRenderDsound();
  ~RkAudioRenderDsound() override;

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

  // Hundredths of a decibel for a volume of 0 to 100.
  static int32_t volumeToHundredthsDb(float volume);
  // The padding for a buffer of `bufferFrames` frames.
  static uint32_t paddingFrames(uint32_t bufferFrames, uint32_t writeOffset, uint32_t playCursor,
                                uint32_t blockAlign);
  uint32_t writeOffset();

 private:
  int32_t InternalInit(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames);
  int32_t CreateFormatJudgeHandle();
  int32_t DealWithDeviceLost();
  int32_t DealWithDeviceFailed();
  int32_t ResetLocked();

  std::mutex m_mutex;
  int32_t m_state = 0;
  uint32_t m_blockAlign = 0;
  uint32_t m_bufferFrames = 0;
  WAVEFORMATEX m_format;
  std::unique_ptr<platform::audio::DirectSound8> m_dsound;
  std::unique_ptr<platform::audio::DirectSoundBuffer> m_buffer;
  std::unique_ptr<platform::audio::DirectSoundBuffer> m_formatJudge;
  uint32_t m_writeOffset = 0;
  uint32_t m_lastPlayCursor = 0;
};
