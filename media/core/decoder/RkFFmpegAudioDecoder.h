// Software audio decoding through libavcodec (decoder type 1).
#pragma once

#include "media/core/decoder/RkFFmpegDecoderBase.h"

class RkFFmpegAudioDecoder : public RkFFmpegDecoderBase {
 public:
  RkFFmpegAudioDecoder();
  ~RkFFmpegAudioDecoder() override;
  int open() override;
};
