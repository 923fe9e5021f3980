// The API state of a core player: what its client may call next. The player
// thread's worker keeps a separate state of its own.
#pragma once

#include <cstdint>

enum RkPlayerApiState : int32_t {
  RK_PLAYER_API_STATE_IDLE = 0,
  RK_PLAYER_API_STATE_INITIALIZED = 1,
  RK_PLAYER_API_STATE_PREPARING = 2,
  RK_PLAYER_API_STATE_PREPARED = 3,
  RK_PLAYER_API_STATE_PLAYING = 4,
  RK_PLAYER_API_STATE_PAUSED = 5,
  RK_PLAYER_API_STATE_COMPLETED = 6,
  RK_PLAYER_API_STATE_STOPPING = 7,  // never entered
  RK_PLAYER_API_STATE_STOPPED = 8,
  RK_PLAYER_API_STATE_END = 9,
};

// "IDLE" ... "END"; "UNKNOWN" for other values.
const char* getRkPlayerApiStateName(int32_t state);
