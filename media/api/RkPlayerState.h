// The SDK player state; its numbers are what GetPlayerState answers and what
// the log lines print.
#pragma once

enum RkPlayerState : int {
  RK_PLAYER_STATE_IDLE = 0,
  RK_PLAYER_STATE_INITIALIZED = 1,
  RK_PLAYER_STATE_PREPARING = 2,
  RK_PLAYER_STATE_PREPARED = 3,
  RK_PLAYER_STATE_STARTED = 4,
  RK_PLAYER_STATE_PAUSED = 5,
  RK_PLAYER_STATE_COMPLETE = 6,
  RK_PLAYER_STATE_STOPPING = 7,  // allowed by several checks, entered by nothing
  RK_PLAYER_STATE_STOPPED = 8,
  RK_PLAYER_STATE_ERROR = 9,
  RK_PLAYER_STATE_RELEASED = 10,
};
