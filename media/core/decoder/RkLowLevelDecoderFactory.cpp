/*
 * Maps a decoder type number to a new, unopened decoder. An installed maker is asked first, and
 * its answer may replace the built-in choice; the maker and its flag are shared by the process
 * under one mutex.
 */
#include "media/core/decoder/RkLowLevelDecoderFactory.h"

#include <mutex>
#include <new>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/RkD3D11Decoder.h"
#include "media/core/decoder/RkDxva2Decoder.h"
#include "media/core/decoder/RkFFmpegAudioDecoder.h"
#include "media/core/decoder/RkFFmpegVideoDecoder.h"
#include "media/core/utils/RkDecoderType.h"

namespace {
struct Seam {
  std::mutex mutex;
  RkLowLevelDecoderMaker maker;
  bool fallThrough = false;
};
Seam& seam() {
  static Seam instance;
  return instance;
}
}  // namespace

void rkSetLowLevelDecoderMakerForTesting(RkLowLevelDecoderMaker maker, bool fallThrough) {
  std::lock_guard<std::mutex> lock(seam().mutex);
  seam().maker = std::move(maker);
  seam().fallThrough = fallThrough;
}

IRkDecoder* createLowLevelDecoder(int decoderType) {
  {
    std::lock_guard<std::mutex> lock(seam().mutex);
    if (seam().maker) {
      // The maker runs with the mutex held, so it must not call back into this factory.
      IRkDecoder* made = seam().maker(decoderType);
      // A null from the maker is final unless fallThrough is set, in which case the built-in
      // decoder is created.
      if (made || !seam().fallThrough) return made;
    }
  }
  // The caller owns the result. Null means an unknown type or failed allocation.
  switch (decoderType) {
    case RK_AUDIO_DECODER_FFMPEG:
      return new (std::nothrow) RkFFmpegAudioDecoder();
    case RK_VIDEO_DECODER_FFMPEG:
      return new (std::nothrow) RkFFmpegVideoDecoder();
    case RK_VIDEO_DECODER_DXVA2:
      return new (std::nothrow) RkDxva2Decoder();
    case RK_VIDEO_DECODER_D3D11:
      return new (std::nothrow) RkD3D11Decoder();
    default:
      return nullptr;
  }
}
