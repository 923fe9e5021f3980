// Converts decoded audio to the renderer's sample format, rate and channel
// layout (FFmpeg's swresample). A stage of the post-processing chain, also
// used on its own by the audio render manager.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/renderer/audio/process/RkAudioPostProcBase.h"

struct SwrContext;

class RkAudioFormatConverter : public RkAudioPostProcBase {
 public:
  explicit RkAudioFormatConverter(const std::string& logTag = "AudioFormatConverter");
  ~RkAudioFormatConverter() override;
  RkAudioFormatConverter(const RkAudioFormatConverter&) = delete;
  RkAudioFormatConverter& operator=(const RkAudioFormatConverter&) = delete;

  // RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET: the target format.
  void setParams(RkAudioPostProcessParams params) override;

  struct AudioFormat {
    int32_t format = -1;
    int32_t rate = -1;
    int64_t layout = 0;
    int32_t channels = -1;
    bool operator==(const AudioFormat& o) const {
      return format == o.format && rate == o.rate && layout == o.layout && channels == o.channels;
    }
  };

 private:
  int32_t convertApplyProcess(RkFrameWrapper* wrapper);
  int32_t createResamplerIfNeed(const AudioFormat& in, const AudioFormat& out);

  std::string m_logTag;
  int32_t m_targetFormat = -1;
  int32_t m_targetRate = -1;
  int64_t m_targetLayout = 0;
  int32_t m_targetChannels = -1;
  AudioFormat m_output;
  AudioFormat m_swrIn;
  AudioFormat m_swrOut;
  SwrContext* m_swr = nullptr;
};
