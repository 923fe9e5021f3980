/*
 * Extends the common renderer contract for audio, where a caller asks whether a format is
 * supported and, if not, fetches the preferred one before it configures the renderer.
 */
#pragma once

#include <cstdint>

#include "media/core/renderer/IRkRenderer.h"

class IRkAudioRenderer : public IRkRenderer {
 public:
  virtual int32_t play() = 0;
  virtual int32_t pause() = 0;
  virtual int32_t setAudioVolume(float volume) = 0;
  virtual int32_t setAudioMute(bool mute) = 0;
  virtual bool isMute() = 0;
  // Microseconds of audio queued before the loudspeaker.
  virtual int64_t getAudioRenderLatencyUs() = 0;
  virtual bool isAudioParamsSupported(const RkAudioParams* params) = 0;
  virtual int32_t getPreferredSupportedAudioParams(RkAudioParams* params) = 0;
};
