// The last stage of a player's video path, as the player sees it.
#pragma once

#include <cstdint>
#include <vector>

#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/renderer/RkRendererParams.h"

class IRkAVDataEventCallback;
class IRkPostProcessFrameCallback;
class IRkRendererInterruptCallback;
class IRkVideoFrameCallback;
class IRkVideoRenderManagerEventCallback;
struct RkFrame;

struct RkVideoRenderManagerConfig {
  // Preferred renderer types; empty means 107, 105, 106; a first -1 means none.
  std::vector<int32_t> videoRendererTypes;
  RkVideoParams sourceVideoParams;
  // For the frame-output callback; zero sizes and format -1 mean as the frame.
  RkVideoParams outputVideoParams;
  int32_t maxRenderFailCount = 100;
  int64_t timeUnitUs = 0;
  float minDropFrameRate = 0.0f;
  bool enableColorManagement = true;
  bool enableViewContentMode = false;
  bool reservedVideoFlag = false;  // handed on only
};

class IRkVideoRenderManager : public IRkFrameWrite {
 public:
  virtual void setEventCallback(IRkVideoRenderManagerEventCallback* callback) = 0;
  virtual void setFrameOutputCallback(IRkVideoFrameCallback* callback) = 0;
  virtual void setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) = 0;
  virtual void setAVDataEventCallback(IRkAVDataEventCallback* callback) = 0;
  virtual void setInterruptCallback(IRkRendererInterruptCallback* callback) = 0;
  virtual int32_t init(const RkVideoRenderManagerConfig& config) = 0;
  virtual int32_t unInit() = 0;
  virtual void flush() = 0;
  virtual void setVideoRenderTarget(void* target) = 0;
  virtual void setVideoGravity(int32_t scaleMode) = 0;
  // 0 and a frame for the caller (one reference) in *out, or an error.
  virtual int32_t getVideoSnapshot(RkFrame** out, const RkVideoParams& wanted) = 0;
};
