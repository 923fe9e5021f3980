// What the render managers and the player control see of a player's A/V sync.
#pragma once

#include <cstdint>

#include "media/core/renderer/avsync/RkAVSyncTypes.h"

class IRkExternalAVSyncClockGetter;

class IRkAVSyncInterface {
 public:
  virtual ~IRkAVSyncInterface() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void flush() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void setWaitFirstAudioTimeoutUs(int64_t timeoutUs) = 0;
  virtual void setWaitFirstVideoTimeoutUs(int64_t timeoutUs) = 0;
  virtual void setSyncMode(RkAVSyncMode mode) = 0;
  virtual RkAVSyncMode getSyncMode() = 0;
  virtual void setRenderFirstVideoFrameOnPause(bool render) = 0;
  // ptsUs is rate-scaled; originalPtsUs is the unscaled position on the play
  // timeline; playbackRate and speedId name the rate the frame was made at.
  virtual void syncAudio(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId, float frameRate,
                         bool bDefSwitchPoint, int64_t audioLatencyUs, RkAVSyncResult* result) = 0;
  virtual void syncVideo(int64_t ptsUs, int64_t originalPtsUs, float playbackRate, int32_t speedId, float frameRate,
                         bool bDefSwitchPoint, bool bDummyFrame, RkAVSyncResult* result) = 0;
  virtual void setAudioEos(RkAVSyncResult* result) = 0;
  virtual void setVideoEos(RkAVSyncResult* result) = 0;
  virtual void abortCurrentAudioSync() = 0;
  virtual void abortCurrentVideoSync() = 0;
  virtual void resetAudioSync() = 0;
  virtual void resetVideoSync() = 0;
  virtual void setAudioStreamExist(bool exist) = 0;
  virtual void setVideoStreamExist(bool exist) = 0;
  virtual void setEnableDropFrameByRefreshRate(bool enable) = 0;
  virtual int64_t getClockMs() = 0;
  // Not owned; null clears.
  virtual void setClockCallback(IRkExternalAVSyncClockGetter* getter) = 0;
  virtual void setAudioMasterFreeRunEnabled(bool enable) = 0;
};
