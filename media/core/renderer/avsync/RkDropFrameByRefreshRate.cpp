#include "media/core/renderer/avsync/RkDropFrameByRefreshRate.h"

#include <cmath>
#include <cstdint>

#include "media/core/utils/RkCoreLog.h"

// No process-wide refresh-rate source is installed in the core, so the dropper
// works with a 60 Hz screen until someone reports another rate.
RkDropFrameByRefreshRate::RkDropFrameByRefreshRate(int32_t playerId)
    : m_logTag("player" + std::to_string(playerId) + "#DropFrameManager") {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkDropFrameByRefreshRate construct, screenRefreshRate:%f.",
              static_cast<double>(m_currentRefreshRate));
}

RkDropFrameByRefreshRate::~RkDropFrameByRefreshRate() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RkDropFrameByRefreshRate deConstruct.");
}

void RkDropFrameByRefreshRate::onScreenRefreshRateChanged(float refreshRate) {
  m_newRefreshRate.store(refreshRate);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onScreenRefreshRateChanged:%f.", static_cast<double>(refreshRate));
}

void RkDropFrameByRefreshRate::calcSyncActionByRefreshRate(float frameRate, float playbackRate,
                                                           RkAVSyncResult* result) {
  bool changed = false;
  const float newRate = m_newRefreshRate.load();
  if (std::fabs(newRate - m_currentRefreshRate) >= 1.0f) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "RefreshRate Changed From :%f To :%f.",
                static_cast<double>(m_currentRefreshRate), static_cast<double>(newRate));
    m_currentRefreshRate = newRate;
    changed = true;
  }
  const float effective = frameRate * playbackRate;
  if (!(effective > m_currentRefreshRate + 10.0f)) {
    m_nDropFrameGap = 0;
  } else {
    if (changed) m_nDropFrameGap = 0;
    if (m_nDropFrameGap == 0) {
      const float ratio = effective / m_currentRefreshRate;
      // Rounded half up: about the refresh rate keeps two of three frames,
      // about twice the refresh rate keeps every second one.
      const float rounded = (ratio * 10.0f + 5.0f) / 10.0f;
      const int32_t n = std::isfinite(rounded) && rounded < 1e9f ? static_cast<int32_t>(rounded) : 0;
      if (n == 1) {
        m_nDropFrameGap = 3;
      } else if (n == 2) {
        m_nDropFrameGap = 2;
      }
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "calcSyncActionByRefreshRate rector:%f, actualIntRector:%d, m_nDropFrameGap:%d.",
                  static_cast<double>(ratio), n, m_nDropFrameGap);
    }
    if (m_frameCount != 0 && m_nDropFrameGap != 0 && m_frameCount % m_nDropFrameGap == 0 && result) {
      result->action = SYNC_ACTION_DROP_BY_REFRESH_RATE;
    }
  }
  // Counting on past the int range would be undefined; the pattern restarts.
  m_frameCount = m_frameCount == INT32_MAX ? 1 : m_frameCount + 1;
}
