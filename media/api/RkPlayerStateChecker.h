// Whether the player's current state allows an adapter operation: each
// operation passes its API-check id, which names one predicate over the
// states. An id outside the table is never allowed.
#pragma once

#include <cstdint>

class RkPlayerStateMgr;

// The API-check ids. No operation passes 7, 17 or 18; they stay in the table
// with their predicates.
enum RkPlayerApiCheckId : int32_t {
  RK_API_CHECK_SET_DATA_SOURCE = 0,
  RK_API_CHECK_CONFIGURE = 1,  // option, gravity, added sources, audio, speed, loop
  RK_API_CHECK_SET_WINDOW = 2,
  RK_API_CHECK_PREPARE = 3,
  RK_API_CHECK_START = 4,
  RK_API_CHECK_PAUSE = 5,
  RK_API_CHECK_STOP = 6,
  RK_API_CHECK_UNUSED_7 = 7,
  RK_API_CHECK_SEEK = 8,
  RK_API_CHECK_SWITCH_DEFINITION = 9,
  RK_API_CHECK_SELECT_TRACK = 10,
  RK_API_CHECK_DESELECT_TRACK = 11,
  RK_API_CHECK_SELECT_PROGRAM = 12,
  RK_API_CHECK_DURATION = 13,
  RK_API_CHECK_POSITION = 14,
  RK_API_CHECK_VIDEO_SIZE = 15,
  RK_API_CHECK_AVAILABLE_DURATION = 16,
  RK_API_CHECK_UNUSED_17 = 17,
  RK_API_CHECK_UNUSED_18 = 18,
};

class RkPlayerStateChecker {
 public:
  // Reads the state through `stateMgr`, which outlives the checker.
  explicit RkPlayerStateChecker(const RkPlayerStateMgr* stateMgr) : m_stateMgr(stateMgr) {}

  bool IsApiAllowed(int32_t apiCheckId) const;

  // The predicates the ids name, each true in a fixed set of states.
  bool IsIdle() const;
  bool CanPrepare() const;
  bool IsStarted() const;
  bool IsPlayable() const;
  bool IsPreparedOrLater() const;
  bool CanStop() const;
  bool IsUsable() const;
  bool IsNotReleased() const;
  bool AlwaysAllowed() const;

 private:
  // The current state lies in first..last, both included.
  bool StateIn(int first, int last) const;

  const RkPlayerStateMgr* m_stateMgr;
};
