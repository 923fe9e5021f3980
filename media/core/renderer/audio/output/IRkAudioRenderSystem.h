// An output back end of the Windows audio renderer: one device buffer that the
// renderer's feeding thread fills and starts, pauses and empties. Results are
// 0 or the back end's own codes (RkAudioRenderCodes.h).
#pragma once

#include <cstdint>

#include "platform/audio/WaveFormat.h"

using WAVEFORMATEX = platform::audio::WaveFormat;

// Back-end states as GetState reports them.
inline constexpr int32_t RK_AUDIO_SYSTEM_UNINITIALIZED = 0;
inline constexpr int32_t RK_AUDIO_SYSTEM_PLAYING = 2;
inline constexpr int32_t RK_AUDIO_SYSTEM_STOPPED = 3;

class IRkAudioRenderSystem {
 public:
  virtual ~IRkAudioRenderSystem() = default;
  // Opens the device object; an empty id means the default device.
  virtual int32_t Create(const char16_t* deviceId) = 0;
  virtual int32_t GetType() = 0;
  virtual int32_t IsAudioParamsSupported(const WAVEFORMATEX* format) = 0;
  virtual int32_t GetPreferredSupportedAudioParams(WAVEFORMATEX* format) = 0;
  virtual int32_t Init(const WAVEFORMATEX* format, uint32_t frames, uint32_t* bufferFrames) = 0;
  // Frames written to the device and not yet played.
  virtual int32_t GetPaddingFrameCount(uint32_t* frames) = 0;
  virtual int32_t WriteFrames(const uint8_t* data, uint32_t frames) = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Pause() = 0;
  // 0 (silent) to 100 (full); values outside are clamped.
  virtual int32_t SetVolume(float volume) = 0;
  virtual int32_t Reset() = 0;
  virtual int32_t Destroy() = 0;
  virtual int32_t GetState() = 0;
  // 16-bit stereo PCM at 44100 Hz, the same for every back end.
  virtual WAVEFORMATEX* GetDefaultFormat(WAVEFORMATEX* format) {
    *format = platform::audio::makePcmFormat(44100, 2, 16);
    return format;
  }
};
