/*
 * Decodes audio in software by chaining the base class's open steps; sending, receiving, flushing
 * and closing are inherited unchanged.
 */
#include "media/core/decoder/RkFFmpegAudioDecoder.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kFFmpegAudioDecoderTag = "RkFFmpegAudioDecoder";
}

RkFFmpegAudioDecoder::RkFFmpegAudioDecoder() : RkFFmpegDecoderBase(kFFmpegAudioDecoderTag, false) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegAudioDecoderTag, "Constructor.");
}

RkFFmpegAudioDecoder::~RkFFmpegAudioDecoder() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kFFmpegAudioDecoderTag, "Destructor."); }

int RkFFmpegAudioDecoder::open() {
  int result = checkCanOpen();
  if (result != RK_OK) return result;
  result = createContext();
  if (result != RK_OK) return result;
  // Passing false leaves the option dictionary empty, because the HEVC switch means nothing to an
  // audio codec.
  return openCodec(false);
}
