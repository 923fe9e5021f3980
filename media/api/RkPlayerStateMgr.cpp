#include "media/api/RkPlayerStateMgr.h"

#include "media/api/RkSdkLog.h"

void RkPlayerStateMgr::ChangeToState(RkPlayerState state) {
  // Under the lock, so that the line shows the state this change replaced.
  std::lock_guard lock(m_lock);
  const RkPlayerState current = m_state.load(std::memory_order_relaxed);
  if (current == state) return;
  RK_SDK_LOG(INFO, m_logTag.c_str(), u"RkPlayerStateMgr::ChangeToState", u"Change State:%d -> %d",
             static_cast<int>(current), static_cast<int>(state));
  m_state.store(state, std::memory_order_release);
}
