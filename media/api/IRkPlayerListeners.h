// The listeners a host registers with a player. The player calls them and
// never deletes them: the host keeps each alive while it is registered.
// Objects are lent for the call; a host that keeps one takes its own
// reference. The player pointer is always the player that reports.
#pragma once

#include <cstdint>

class IRkAudioFrameBuffer;
class IRkImage;
class IRkMap;
class IRkMediaAssetRequest;
class IRkPlayer;
class IRkPlayerMsgParams;
class IRkVideoFrameBuffer;

class IRkPlayerListener {
 public:
  virtual ~IRkPlayerListener() = default;
  virtual void OnPrepared(IRkPlayer* player) = 0;
  virtual void OnCompletion(IRkPlayer* player) = 0;
  virtual void OnSeekComplete(IRkPlayer* player) = 0;
  virtual void OnStateChange(IRkPlayer* player, int32_t previousState, int32_t currentState) = 0;
  virtual void OnStopAsyncComplete(IRkPlayer* player) = 0;
  virtual void OnVideoSizeChanged(IRkPlayer* player, int32_t width, int32_t height) = 0;
  // `params` may be null.
  virtual void OnInfo(IRkPlayer* player, int32_t infoType, int64_t param1, int64_t param2,
                      IRkPlayerMsgParams* params) = 0;
  // The player passes 0 for both extra values.
  virtual void OnError(IRkPlayer* player, int32_t errorType, int32_t errorCode, int32_t extra1, int32_t extra2) = 0;
};

// Called on the thread that delivers the frame; the frame is valid for the call.
class IRkVideoFrameOutListener {
 public:
  virtual ~IRkVideoFrameOutListener() = default;
  virtual void OnVideoFrameOut(IRkPlayer* player, IRkVideoFrameBuffer* frame) = 0;
};

// Called on the thread that delivers the frame; the frame is valid for the call.
class IRkAudioFrameOutListener {
 public:
  virtual ~IRkAudioFrameOutListener() = default;
  virtual void OnAudioFrameOut(IRkPlayer* player, IRkAudioFrameBuffer* frame) = 0;
};

class IRkCaptureVideoListener {
 public:
  virtual ~IRkCaptureVideoListener() = default;
  virtual void OnCaptureVideoSuccess(IRkPlayer* player, IRkImage* image, int64_t opaque) = 0;
  virtual void OnCaptureVideoFailed(IRkPlayer* player, int32_t errorCode, int64_t opaque) = 0;
};

class IRkMediaAssetExpiredListener {
 public:
  virtual ~IRkMediaAssetExpiredListener() = default;
  virtual void OnMediaAssetExpired(IRkPlayer* player, IRkMap* information, IRkMediaAssetRequest* request) = 0;
};
