/*
 * Decides whether an operation may run now, by turning its check id into a predicate and testing
 * that against the state manager's current state. Several predicates are ranges over the numbers
 * of RkPlayerState, so renumbering or inserting a state changes their answers. Nothing is locked
 * here: a caller that changes the state on the strength of an answer must hold the manager's Lock
 * across both.
 */
#include "media/api/RkPlayerStateChecker.h"

#include <map>

#include "media/api/RkPlayerStateMgr.h"

bool RkPlayerStateChecker::IsApiAllowed(int32_t apiCheckId) const {
  using Predicate = bool (RkPlayerStateChecker::*)() const;
  // Built on first use (thread-safe), kept until the library unloads.
  static const std::map<int32_t, Predicate> kPredicates = {
      {RK_API_CHECK_SET_DATA_SOURCE, &RkPlayerStateChecker::IsIdle},
      {RK_API_CHECK_CONFIGURE, &RkPlayerStateChecker::IsUsable},
      {RK_API_CHECK_SET_WINDOW, &RkPlayerStateChecker::AlwaysAllowed},
      {RK_API_CHECK_PREPARE, &RkPlayerStateChecker::CanPrepare},
      {RK_API_CHECK_START, &RkPlayerStateChecker::IsPlayable},
      {RK_API_CHECK_PAUSE, &RkPlayerStateChecker::IsStarted},
      {RK_API_CHECK_STOP, &RkPlayerStateChecker::CanStop},
      {RK_API_CHECK_UNUSED_7, &RkPlayerStateChecker::IsNotReleased},
      {RK_API_CHECK_SEEK, &RkPlayerStateChecker::IsPlayable},
      {RK_API_CHECK_SWITCH_DEFINITION, &RkPlayerStateChecker::IsPlayable},
      {RK_API_CHECK_SELECT_TRACK, &RkPlayerStateChecker::IsUsable},
      {RK_API_CHECK_DESELECT_TRACK, &RkPlayerStateChecker::IsUsable},
      {RK_API_CHECK_SELECT_PROGRAM, &RkPlayerStateChecker::IsUsable},
      {RK_API_CHECK_DURATION, &RkPlayerStateChecker::IsPreparedOrLater},
      {RK_API_CHECK_POSITION, &RkPlayerStateChecker::IsNotReleased},
      {RK_API_CHECK_VIDEO_SIZE, &RkPlayerStateChecker::IsUsable},
      {RK_API_CHECK_AVAILABLE_DURATION, &RkPlayerStateChecker::IsPreparedOrLater},
      {RK_API_CHECK_UNUSED_17, &RkPlayerStateChecker::IsPlayable},
      {RK_API_CHECK_UNUSED_18, &RkPlayerStateChecker::IsNotReleased},
  };
  const auto found = kPredicates.find(apiCheckId);
  // The end test comes first, so an unknown id answers false without touching the missing entry.
  return found != kPredicates.end() && (this->*found->second)();
}

bool RkPlayerStateChecker::IsIdle() const { return m_stateMgr->GetState() == RK_PLAYER_STATE_IDLE; }

bool RkPlayerStateChecker::CanPrepare() const {
  // A stopped player is prepared again without a new source.
  const RkPlayerState state = m_stateMgr->GetState();
  // Two comparisons, because states 1 and 8 are not neighbours and a range would let in those
  // between.
  return state == RK_PLAYER_STATE_INITIALIZED || state == RK_PLAYER_STATE_STOPPED;
}

bool RkPlayerStateChecker::IsStarted() const { return m_stateMgr->GetState() == RK_PLAYER_STATE_STARTED; }

// States 3 to 6: prepared, started, paused and complete.
bool RkPlayerStateChecker::IsPlayable() const { return StateIn(RK_PLAYER_STATE_PREPARED, RK_PLAYER_STATE_COMPLETE); }

// Goes on to stopped (8) but leaves out error (9), in spite of its higher number.
bool RkPlayerStateChecker::IsPreparedOrLater() const {
  return StateIn(RK_PLAYER_STATE_PREPARED, RK_PLAYER_STATE_STOPPED);
}

// Begins at preparing (2), so a preparation under way can be stopped; an already stopped player
// passes too.
bool RkPlayerStateChecker::CanStop() const { return StateIn(RK_PLAYER_STATE_PREPARING, RK_PLAYER_STATE_STOPPED); }

bool RkPlayerStateChecker::IsUsable() const { return StateIn(RK_PLAYER_STATE_IDLE, RK_PLAYER_STATE_STOPPED); }

// One state wider than IsUsable: error (9) passes as well.
bool RkPlayerStateChecker::IsNotReleased() const { return StateIn(RK_PLAYER_STATE_IDLE, RK_PLAYER_STATE_ERROR); }

bool RkPlayerStateChecker::AlwaysAllowed() const { return true; }

// The state is read once, so both bounds judge the same value even if another thread changes it
// meanwhile. For 3 to 6, paused (5) passes and stopped (8) does not.
bool RkPlayerStateChecker::StateIn(int first, int last) const {
  const RkPlayerState state = m_stateMgr->GetState();
  return state >= first && state <= last;
}
