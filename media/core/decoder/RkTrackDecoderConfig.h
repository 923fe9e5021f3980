// The configuration a track decoder is started with (built by the player,
// passed through the decoder thread, copied by value).
#pragma once

#include <cstdint>
#include <vector>

struct RkTrackDecoderConfig {
  std::vector<int32_t> videoDecoderTypes;  // preferred video decoder types, in order
  std::vector<int32_t> audioDecoderTypes;
  int32_t decoderMaxToleratedErrorCount = 100;
  bool bResetDecoderOnParameterChange = true;
  void* surface = nullptr;  // the video device of the renderer for hardware decoders
  int32_t surfaceType = 0;
  bool enableOptimizeFFmpegHevcDecode = false;
  bool bEnableNativeMediaCodec = false;
  bool bEnableSetOutputSurfaceApi = false;
  bool bEnableAsyncMediaCodec = false;
  bool enableMultiReceiveFrames = false;
  bool enableOnAudioPassThrough = false;
  bool releaseMediaCodecWhenSetVideoSurface = false;
  bool bEnableMediaCodecOperateRate = false;
  bool bEnableMediaCodecReuse = false;
  uint8_t maxNumReorderFrames = 0;
  bool bVideoKeepMediaCodecPts = true;
  bool bVideoEnableDropNonReference = false;
  int32_t audioDecodeThreadPriority = -1;
  int32_t videoDecodeThreadPriority = -1;
};
