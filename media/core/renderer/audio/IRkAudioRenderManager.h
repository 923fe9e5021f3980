// The last stage of a player's audio path as the player sees it: a frame sink
// with the player's callbacks and controls, and the configuration it is
// initialised with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/renderer/IRkAVDataEventCallback.h"
#include "media/core/renderer/IRkPostProcessFrameCallback.h"
#include "media/core/renderer/RkRendererParams.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkMediaRecords.h"

class IRkRendererInterruptCallback;

struct RkAudioRenderManagerConfig {
  // Preferred renderer types; empty: the built-in order; a first -1: none.
  std::vector<int32_t> audioRendererTypes;
  RkAudioParams sourceAudioParams;
  // Wanted by the frame-output callback (zero fields and format -1: as the frame).
  RkAudioParams outputAudioParams;
  bool enableLatencyCompensation = false;
  int32_t maxRenderFailCount = 100;
  bool resetRendererWhenFlush = true;
  int64_t audioNonBluetoothMaxLatencyUs = -1;
  int32_t audioRenderThreadPriority = -1;
  std::shared_ptr<void> audioRenderObject;
  bool enableAudioSyncFreeRun = false;
  std::string audioDeviceGuid;
};

class IRkAudioRenderManagerEventCallback {
 public:
  virtual ~IRkAudioRenderManagerEventCallback() = default;
  virtual void onRenderError(int32_t code) = 0;
  virtual void onFirstFrameRendered() = 0;
  virtual void onFirstFrameAfterSyncFlush() = 0;
  virtual void onFrameParamsChanged(RkAudioParams params) = 0;
  virtual void onRenderPositionUpdate(int64_t positionUs) = 0;
  virtual void onAudioSessionIdChanged(int32_t sessionId) = 0;
};

class IRkAudioFrameCallback {
 public:
  virtual ~IRkAudioFrameCallback() = default;
  virtual void onRkFrame(RkFrame* frame, int32_t flags) = 0;
};

class IRkAudioRenderManager : public IRkFrameWrite {
 public:
  virtual void setEventCallback(IRkAudioRenderManagerEventCallback* callback) = 0;
  virtual void setFrameOutputCallback(IRkAudioFrameCallback* callback) = 0;
  virtual void setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) = 0;
  virtual void setAVDataEventCallback(IRkAVDataEventCallback* callback) = 0;
  virtual void setInterruptCallback(IRkRendererInterruptCallback* callback) = 0;
  virtual int32_t init(const RkAudioRenderManagerConfig& config) = 0;
  virtual int32_t unInit() = 0;
  virtual void flush() = 0;
  virtual int32_t play() = 0;
  virtual int32_t pause() = 0;
  virtual int32_t setAudioVolume(float volume) = 0;
  virtual void setAudioMute(bool mute) = 0;
};
