// Loudness normalisation with FFmpeg's loudnorm filter in linear mode: a
// gain fixed by earlier measurements of the whole programme, so the audio is
// scaled without dynamic changes. Settings arrive as a text of key=value
// fields; until they are usable the audio passes unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/core/renderer/audio/process/RkAudioPostProcBase.h"

class RkFFmpegAudioFilterUtils;
struct AVFrame;
struct RkFrame;

class RkAudioNormalizeVolume : public RkAudioPostProcBase {
 public:
  explicit RkAudioNormalizeVolume(const std::string& logTag = "AudioNormalizeVolume");
  ~RkAudioNormalizeVolume() override;
  RkAudioNormalizeVolume(const RkAudioNormalizeVolume&) = delete;
  RkAudioNormalizeVolume& operator=(const RkAudioNormalizeVolume&) = delete;

  // RK_AUDIO_POSTPROC_PARAM_NORMALIZE_VOLUME with the settings text.
  void setParams(RkAudioPostProcessParams params) override;

 private:
  int32_t normVolApplyProcess(RkFrameWrapper* wrapper);
  bool paramsUsable() const;
  int32_t init(const RkFrame* frame);
  int32_t startAudioFilterWithAVFrame(RkFrameWrapper* wrapper, AVFrame** filtered);

  std::string m_logTag;
  std::unique_ptr<RkFFmpegAudioFilterUtils> m_filter;
  AVFrame* m_workFrame = nullptr;
  bool m_filterReady = false;
  bool m_enabled = false;
  int64_t m_notAvailableCount = 0;
  bool m_paramsChanged = false;
  int32_t m_channels = 2;
  int32_t m_sampleRate = 44100;
  float m_I = 0, m_TP = 0, m_LRA = 0;
  float m_measuredI = 0, m_measuredTP = 0, m_measuredLRA = 0, m_measuredThresh = 0, m_offset = 0;
  bool m_linear = true;
};
