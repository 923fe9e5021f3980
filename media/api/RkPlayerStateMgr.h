// The SDK player's state, one per adapter. Every change runs on the player's
// API scheduler, but the core's frame and report threads read the state as
// well, so it is atomic. A check and the change it leads to run under the
// manager's lock, so that no other change slips in between.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "media/api/RkPlayerState.h"

class RkPlayerStateMgr {
 public:
  // `logTag` is a copy of the adapter's tag at construction.
  explicit RkPlayerStateMgr(std::u16string logTag) : m_logTag(std::move(logTag)) {}
  RkPlayerStateMgr(const RkPlayerStateMgr&) = delete;
  RkPlayerStateMgr& operator=(const RkPlayerStateMgr&) = delete;

  RkPlayerState GetState() const { return m_state.load(std::memory_order_acquire); }
  // Logs "Change State:%d -> %d" and stores the state; a change to the
  // current state does nothing at all.
  void ChangeToState(RkPlayerState state);
  // Held across a check and its change. Recursive: a core that reports
  // inside a call, on the scheduler's own thread, runs the adapter's handler
  // at once, and the handler takes the lock again.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_lock); }

 private:
  const std::u16string m_logTag;
  std::atomic<RkPlayerState> m_state{RK_PLAYER_STATE_IDLE};
  mutable std::recursive_mutex m_lock;
};
