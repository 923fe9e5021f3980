// The worker's own state machine, apart from the player API's.
#pragma once

#include <cstdint>

enum RkPlayerWorkerState : int32_t {
  RK_PLAYER_WORKER_STATE_IDLE = 0,
  RK_PLAYER_WORKER_STATE_INITIALIZED = 1,
  RK_PLAYER_WORKER_STATE_PREPARING = 2,
  RK_PLAYER_WORKER_STATE_PREPARED = 3,
  RK_PLAYER_WORKER_STATE_STARTED = 4,
  RK_PLAYER_WORKER_STATE_PAUSED = 5,
  RK_PLAYER_WORKER_STATE_COMPLETED = 6,
  RK_PLAYER_WORKER_STATE_STOPPED = 7,
  RK_PLAYER_WORKER_STATE_RELEASED = 8,
  RK_PLAYER_WORKER_STATE_ERROR = 9,
};

// "UNKOWN" for RELEASED and every value outside the table, as logs print it.
const char* getRkPlayerWorkerStateName(int32_t state);
