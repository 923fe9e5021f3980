// Events of the video render manager, turned into player messages.
#pragma once

#include <cstdint>

#include "media/core/renderer/RkRendererParams.h"

// Carries progress, error and frame-drop events out of the video render manager, which raises them
// with its own mutex held, so a slow handler delays other calls that need that mutex, such as a
// snapshot.
class IRkVideoRenderManagerEventCallback {
 public:
  virtual ~IRkVideoRenderManagerEventCallback() = default;
  virtual void onRenderError(int32_t code) = 0;
  virtual void onFirstFrameRendered() = 0;
  virtual void onFirstFrameAfterSyncFlush() = 0;
  virtual void onFirstFrameAfterUpdateRenderTarget() = 0;
  virtual void onFrameParamsChanged(RkVideoParams params) = 0;
  virtual void onRenderPositionUpdate(int64_t positionUs) = 0;
  virtual void onDropFrameReport(int64_t timeUnitUs, float dropRate) = 0;
  virtual void onSyncedFrameCountUpdate(int32_t count) = 0;
  virtual void onRenderedFrameCountUpdate(int32_t count) = 0;
};
