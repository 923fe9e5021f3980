// Decoder types of the media core and their printed names.
#pragma once

#include <cstdint>

enum RkDecoderType : int32_t {
  RK_DECODER_NONE = -1,  // no decoder chosen yet
  RK_AUDIO_DECODER_FFMPEG = 1,
  RK_AUDIO_DECODER_MEDIACODEC = 2,
  RK_AUDIO_DECODER_AUDIOTOOLBOX = 3,
  RK_AUDIO_DECODER_DOLBY = 4,
  RK_AUDIO_DECODER_STANDALONE = 5,
  RK_VIDEO_DECODER_FFMPEG = 101,
  RK_VIDEO_DECODER_MEDIACODEC = 102,
  RK_VIDEO_DECODER_VIDEOTOOLBOX = 103,
  RK_VIDEO_DECODER_STANDALONE = 104,
  RK_VIDEO_DECODER_DXVA2 = 105,
  RK_VIDEO_DECODER_D3D11 = 106,
};

// "RK_AUDIO_DECODER_FFMPEG" ... "RK_VIDEO_DECODER_D3D11"; "RK_DECODER_UNKNOWN"
// for any other value. Static text.
const char* decoderTypeToString(int decoderType);
