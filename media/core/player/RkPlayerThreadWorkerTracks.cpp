// The worker's switches of what plays without a new prepare: definitions,
// added and selected tracks, programs, and the program chosen by the
// measured bitrate.
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/utils/RkCoreLog.h"

void RkPlayerThreadWorker::onAdaptiveSwitchEvent() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onAdaptiveSwitchEvent, enabled:%d",
              m_adaptiveSwitchEnabled ? 1 : 0);
}
