// How the player drives the decoder thread of one audio or video track.
// Calling order: the three setters, start, then flush, rate, level and
// capability calls while playing, stop (or stopAsync), destruction.
#pragma once

class IRkDecoderEventCallback;
class IRkFrameWrite;
class IRkPacketRead;
struct RkTrackDecoderConfig;

class IRkDecoderThreadAPI {
 public:
  virtual ~IRkDecoderThreadAPI() = default;
  virtual void setEventCallback(IRkDecoderEventCallback* callback) = 0;
  virtual void setPacketReadCallback(IRkPacketRead* reader) = 0;
  virtual void setFrameWriteCallback(IRkFrameWrite* sink) = 0;
  // 0, or why the track decoder could not start; RK_ERROR_GENERAL_FAILED when
  // the worker does not run; RK_ERROR_GENERAL_NOT_INITIALIZED without a message
  // queue.
  virtual int start(const RkTrackDecoderConfig* config) = 0;
  virtual void stop() = 0;
  virtual void stopAsync() = 0;
  virtual void flush() = 0;
  virtual void setPlaybackRateAsync(float rate, int rateId) = 0;
  virtual void setAudioOutputReferenceLevelAsync(int level) = 0;
  virtual void setMediaCodecSurface(void* surface, int surfaceType) = 0;
  virtual bool bDecoderSupportWithResolution(int width, int height) = 0;
};
