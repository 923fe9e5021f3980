// What the SDK player hears from its adapter. Results, integer infos and
// errors arrive on the player's serial scheduler; object infos, frames and the
// loss of the player host on the thread that reported them. Objects are lent
// for the call: a listener that keeps one takes its own reference.
#pragma once

#include <cstdint>

class IRkAudioFrameBuffer;
class IRkPlayerMsgParams;
class IRkVideoFrameBuffer;

class IRkPlayerAdapterListener {
 public:
  virtual ~IRkPlayerAdapterListener() = default;
  virtual void OnPrepared() = 0;
  virtual void OnCompletion() = 0;
  virtual void OnSeekComplete() = 0;
  // Part of the interface; the adapter never calls it.
  virtual void OnStateChange(int32_t previousState, int32_t currentState) = 0;
  virtual void OnVideoSizeChanged(int32_t width, int32_t height) = 0;
  virtual void OnInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) = 0;
  virtual void OnError(int32_t errorType, int32_t errorCode) = 0;
};

class IRkPlayerAdapterAudioFrameListener {
 public:
  virtual ~IRkPlayerAdapterAudioFrameListener() = default;
  virtual void OnAudioFrame(IRkAudioFrameBuffer* frame) = 0;
};

class IRkPlayerAdapterVideoFrameListener {
 public:
  virtual ~IRkPlayerAdapterVideoFrameListener() = default;
  virtual void OnVideoFrame(IRkVideoFrameBuffer* frame) = 0;
};
