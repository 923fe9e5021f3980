// Software video decoding through libavcodec (decoder type 101), on as many
// threads as the configuration asks, or one per processor.
#pragma once

#include <functional>

#include "media/core/decoder/RkFFmpegDecoderBase.h"

class RkFFmpegVideoDecoder : public RkFFmpegDecoderBase {
 public:
  RkFFmpegVideoDecoder();
  ~RkFFmpegVideoDecoder() override;
  int open() override;

  // The processor count used when the configuration leaves the thread count
  // to the decoder. Null restores the system's answer (tests inject).
  static void setProcessorCountQuery(std::function<int()> query);
  static int processorCount();
};
