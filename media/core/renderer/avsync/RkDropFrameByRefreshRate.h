// Thins out video frames that arrive much faster than the screen can show
// them (high frame rates, fast playback): every second or third frame is
// dropped, depending on how far the effective frame rate is above the
// refresh rate. Used by the A/V sync manager under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "media/core/renderer/avsync/IRkScreenRefreshRateManagerCallback.h"
#include "media/core/renderer/avsync/RkAVSyncTypes.h"

class RkDropFrameByRefreshRate : public IRkScreenRefreshRateManagerCallback {
 public:
  explicit RkDropFrameByRefreshRate(int32_t playerId);
  ~RkDropFrameByRefreshRate() override;
  RkDropFrameByRefreshRate(const RkDropFrameByRefreshRate&) = delete;
  RkDropFrameByRefreshRate& operator=(const RkDropFrameByRefreshRate&) = delete;

  // May come from any thread; the next frame picks the rate up.
  void onScreenRefreshRateChanged(float refreshRate) override;
  // Turns the result's action into SYNC_ACTION_DROP_BY_REFRESH_RATE for the
  // frames to thin out; counts every call.
  void calcSyncActionByRefreshRate(float frameRate, float playbackRate, RkAVSyncResult* result);

 private:
  float m_currentRefreshRate = 60.0f;
  std::atomic<float> m_newRefreshRate{60.0f};
  int32_t m_frameCount = 0;
  int32_t m_nDropFrameGap = 0;
  std::string m_logTag;
};
