// The callbacks a player's worker hands to the stages it builds: the player
// API's adaptors, each turning a stage event into a message for the player
// thread, and the runtime parameters the stages publish into. Not owned.
#pragma once

#include <atomic>

class IRkAVDataEventCallback;
class IRkAudioRenderManagerEventCallback;
class IRkDecoderEventCallback;
class IRkDemuxerEventCallback;
class IRkDemuxerInterruptCallback;
class IRkFrameMixerEventCallback;
class IRkPlayerRuntimeParamsCallback;
class IRkPlayerStateCallback;
class IRkPlayerTimerThreadCallback;
class IRkRendererInterruptCallback;
class IRkSubtitleFrameCallback;
class IRkSubtitleParserCallback;
class IRkSubtitleSendTextCallback;
class IRkVideoRenderManagerEventCallback;

struct RkPlayerStageCallbacks {
  IRkDemuxerEventCallback* demuxerEvent = nullptr;
  IRkDemuxerInterruptCallback* demuxerInterrupt = nullptr;
  IRkDecoderEventCallback* decoderEvent = nullptr;
  IRkFrameMixerEventCallback* frameMixerEvent = nullptr;
  IRkPlayerStateCallback* playerState = nullptr;
  IRkPlayerRuntimeParamsCallback* runtimeParams = nullptr;
  IRkAudioRenderManagerEventCallback* audioRenderManagerEvent = nullptr;
  IRkVideoRenderManagerEventCallback* videoRenderManagerEvent = nullptr;
  IRkAVDataEventCallback* audioAVDataEvent = nullptr;
  IRkAVDataEventCallback* videoAVDataEvent = nullptr;
  IRkRendererInterruptCallback* rendererInterrupt = nullptr;
  IRkSubtitleParserCallback* subtitleEvent = nullptr;
  IRkSubtitleSendTextCallback* subtitleText = nullptr;
  IRkPlayerTimerThreadCallback* timerThread = nullptr;
  // The host's subtitle frame callback lives in the player, where the
  // subtitle text adaptor reads it on the subtitle thread; the worker stores
  // it there when the host sets it.
  std::atomic<IRkSubtitleFrameCallback*>* subtitleFrameCallback = nullptr;
};
