// The core keys of a player's init configuration (RkPlayerInitConfig). The
// named keys carry the names that the configuration's dump prints; the keys
// that the dump leaves out are named after what reads them. Hosts address
// keys through the public ids of IRkWindowsPlayerInitConfig, which map onto
// these (all but public 415, which addresses audioDeviceGuid).
#pragma once

#include <cstdint>

namespace rk_init_config {

enum RkInitConfigKey : int32_t {
  // Demuxing and buffering.
  startPlayingTimeMs = 100,
  bStartPlayingTimeAccurateSeek = 101,
  bufferPacketMinTotalDurationMs = 102,
  bufferPacketMaxTotalDurationMs = 117,
  preloadPacketDurationMs = 103,
  prepareTimeOutMs = 118,
  minBufferingPacketDurationMs = 104,
  minBufferingTimeMs = 105,
  maxBufferingTimeMs = 106,
  bufferingTimeOutMs = 107,
  tcpTimeoutMs = 108,
  tcpTimeoutRetryCount = 109,
  bHlsSwitchBySegment = 111,
  bKeepOriginalPts = 112,
  bEnableHevcOptimization = 115,
  reduceLiveLatencyAction = 119,
  reduceLatencySpeedUpRate = 120,
  maxAnalyzeDurationMs = 121,
  hlsProgramDefaultPlayIndex = 122,
  hlsProgramPreferLumaSamples = 123,
  hlsProgramPreferBandWidth = 124,
  bufferStrategy = 125,
  demuxerType = 114,
  demuxThreadPriority = 127,
  // Decoding.
  decoderMaxToleratedErrorCount = 200,
  bResetDecoderOnParameterChange = 201,
  bEnableNativeMediaCodec = 204,
  bEnableSetOutputSurfaceApi = 205,
  bEnableAsyncMediaCodec = 206,
  videoDropFrameTimeUnitMs = 207,
  videoDropFrameMinRate = 208,
  enableMultiReceiveFrames = 209,
  enableOnAudioPassThrough = 210,
  releaseMediaCodecWhenSetVideoSurface = 211,
  bEnableMediaCodecOperateRate = 212,
  bEnableMediaCodecReuse = 213,
  maxNumReorderFrames = 214,
  bVideoKeepMediaCodecPts = 215,
  bVideoEnableDropNonReference = 216,
  videoDecodeThreadPriority = 217,
  audioDecodeThreadPriority = 218,
  // Output formats of the frame callbacks.
  audioOutputSampleFormat = 300,
  audioOutputChannelLayout = 301,
  audioOutputSampleRateHz = 302,
  audioOutputFrameSize = 303,
  videoOutputPixelFormat = 310,
  videoOutputWidth = 311,
  videoOutputHeight = 312,
  videoOutputRotation = 313,
  // Rendering.
  audioRendererType = 404,
  videoRendererType = 405,
  bEnableAVSync = 400,
  bEnableAudioRendererLatencyCompensation = 401,
  bEnableAudioFrameCallback = 402,
  bEnableVideoFrameCallback = 403,
  bEnableDropFrameByRefreshRate = 406,
  bEnableColorManagement = 407,
  bEnableRefactorRender = 444,
  bResetAudioRendererWhenFlush = 408,
  audioDeviceGuid = 416,
  audioNonBluetoothMaxLimitLatencyMs = 409,
  enableViewContentMode = 410,
  audioRenderThreadPriority = 413,
  enableAudioSyncFreeRun = 415,
  subtitleOutputType = 450,
  playerSchedulingThreadPriority = 80,

  // Kept but not dumped.
  unusedFlag110 = 110,             // stored and settable; nothing reads it
  demuxerOpenParamValue = 116,     // copied into the demuxer's open parameters
  videoRenderPresentAlways = 417,  // the Windows player's present-always flag
  demuxerOpenParamObject = 126,    // object copied into the demuxer's open parameters
  audioRenderObject = 414,         // object copied into the audio render set-up

  // Lists, dumped one line per entry after the values.
  audioDecoderTypes = 202,
  videoDecoderTypes = 203,
  hlsCallbackTags = 113,
  audioRendererTypes = 411,
  videoRendererTypes = 412,
  seiSpecialCallbackTypes = 128,
};

}  // namespace rk_init_config
