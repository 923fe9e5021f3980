#include "media/api/RkPlayerStateMgr.h"

#include <cstdint>

#include "media/api/RkSdkLog.h"

namespace {

// One bit per state 0 to 10.
constexpr uint32_t statesFrom(int first, int last) {
  uint32_t bits = 0;
  for (int state = first; state <= last; ++state) bits |= 1u << state;
  return bits;
}
constexpr uint32_t stateBit(int state) { return 1u << state; }

struct GateRow {
  int gate;
  uint32_t states;
};

constexpr GateRow kGateTable[] = {
    {RK_GATE_SET_DATA_SOURCE, stateBit(0)},
    {RK_GATE_CONFIGURE, statesFrom(0, 8)},
    {RK_GATE_SET_WINDOW, statesFrom(0, 10)},
    {RK_GATE_PREPARE, stateBit(1) | stateBit(8)},
    {RK_GATE_START, statesFrom(3, 6)},
    {RK_GATE_PAUSE, stateBit(4)},
    {RK_GATE_STOP, statesFrom(2, 8)},
    {RK_GATE_SEEK, statesFrom(3, 6)},
    {RK_GATE_SWITCH_DEFINITION, statesFrom(3, 6)},
    {RK_GATE_SELECT_TRACK, statesFrom(0, 8)},
    {RK_GATE_DESELECT_TRACK, statesFrom(0, 8)},
    {RK_GATE_SELECT_PROGRAM, statesFrom(0, 8)},
    {RK_GATE_DURATION, statesFrom(3, 8)},
    {RK_GATE_POSITION, statesFrom(0, 9)},
    {RK_GATE_VIDEO_SIZE, statesFrom(0, 8)},
    {RK_GATE_AVAILABLE_DURATION, statesFrom(3, 8)},
};

}  // namespace

bool RkPlayerStateMgr::IsAllowedIn(int gate, RkPlayerState state) {
  if (state < 0 || state > RK_PLAYER_STATE_RELEASED) return false;
  for (const GateRow& row : kGateTable) {
    if (row.gate == gate) return (row.states & stateBit(state)) != 0;
  }
  return false;
}

void RkPlayerStateMgr::ChangeToState(RkPlayerState state) {
  const RkPlayerState old = m_state.load(std::memory_order_acquire);
  if (old == state) return;
  RK_SDK_LOG(INFO, m_logTag.c_str(), u"RkPlayerStateMgr::ChangeToState", u"Change State:%d -> %d", old, state);
  m_previous.store(old, std::memory_order_release);
  m_state.store(state, std::memory_order_release);
}
