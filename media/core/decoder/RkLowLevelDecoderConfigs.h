// What a track decoder tells a low-level decoder before it opens: the
// stream's codec parameters and a few switches. Passed by value; the decoder
// keeps its own clone of the codec parameters.
#pragma once

#include <cstdint>

struct RkCodecParameters;

struct RkLowLevelDecoderConfigs {
  RkCodecParameters* codecParameters = nullptr;
  // Display rotation the demuxer reported; video decoders stamp it on frames.
  int32_t rotation = 0;
  bool enableOptimizeFFmpegHevcDecode = false;
  // Software video decoding threads: this many when at least 1, otherwise one
  // per processor.
  int32_t decodeThreadCount = 0;
  // Switches of platform decoders; the decoders of this platform ignore them.
  bool enableNativeMediaCodec = false;
  bool enableSetOutputSurfaceApi = false;
  bool enableAsyncMediaCodec = false;
  bool mediaCodecReuse = false;
  bool enableMediaCodecOutputData = false;
  // Output target. The hardware decoders take the renderer's IRkVideoDevice
  // (not owned) from here.
  void* surface = nullptr;
  int32_t surfaceType = 0;  // 0 unspecified, 1 texture view, 2 surface view
  void* crypto = nullptr;
  bool passThroughFinal = false;
  int32_t drmType = -1;
  uint8_t maxNumReorderFrames = 0;
  bool enableVideoKeepMediaCodecPts = true;
};
