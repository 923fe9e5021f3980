// Holds the SDK player state and answers the operation gates. The state is
// read on the core's frame and report threads as well, so it is atomic; the
// adapter serialises its own check-then-change sequences.
#pragma once

#include <atomic>
#include <string>

#include "media/api/RkPlayerState.h"

// Gate ids of the adapter's operations.
enum RkPlayerGate : int {
  RK_GATE_SET_DATA_SOURCE = 0,
  RK_GATE_CONFIGURE = 1,
  RK_GATE_SET_WINDOW = 2,
  RK_GATE_PREPARE = 3,
  RK_GATE_START = 4,
  RK_GATE_PAUSE = 5,
  RK_GATE_STOP = 6,
  RK_GATE_SEEK = 8,
  RK_GATE_SWITCH_DEFINITION = 9,
  RK_GATE_SELECT_TRACK = 10,
  RK_GATE_DESELECT_TRACK = 11,
  RK_GATE_SELECT_PROGRAM = 12,
  RK_GATE_DURATION = 13,
  RK_GATE_POSITION = 14,
  RK_GATE_VIDEO_SIZE = 15,
  RK_GATE_AVAILABLE_DURATION = 16,
};

class RkPlayerStateMgr {
 public:
  explicit RkPlayerStateMgr(std::u16string logTag) : m_logTag(std::move(logTag)) {}

  RkPlayerState GetState() const { return m_state.load(std::memory_order_acquire); }
  RkPlayerState GetPreviousState() const { return m_previous.load(std::memory_order_acquire); }
  // Logs "Change State:%d -> %d" when the state differs; else nothing.
  void ChangeToState(RkPlayerState state);
  // True when the current state is in the gate's set; unknown ids never are.
  bool IsOperationAllowed(int gate) const { return IsAllowedIn(gate, GetState()); }
  static bool IsAllowedIn(int gate, RkPlayerState state);

 private:
  const std::u16string m_logTag;
  std::atomic<RkPlayerState> m_state{RK_PLAYER_STATE_IDLE};
  std::atomic<RkPlayerState> m_previous{RK_PLAYER_STATE_IDLE};
};
