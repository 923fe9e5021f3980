// A fixed gain on interleaved signed 16-bit audio: two factors multiplied,
// or silence when muted.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/renderer/audio/process/RkAudioPostProcBase.h"

class RkAudioFixedVolume : public RkAudioPostProcBase {
 public:
  explicit RkAudioFixedVolume(const std::string& logTag = "AudioFixedVolume");
  // Gain (first factor), volume (second factor) and mute.
  void setParams(RkAudioPostProcessParams params) override;

 private:
  int32_t gainApplyProcess(RkFrameWrapper* wrapper);

  std::string m_logTag;
  float m_gain = 1.0f;
  float m_volume = 1.0f;
  bool m_mute = false;
};
