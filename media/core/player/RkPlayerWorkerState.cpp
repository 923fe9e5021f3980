/*
 * Maps a worker state number to fixed text through a switch whose results are string literals, so
 * the returned pointer stays valid for the whole run and the caller must not free it.
 */
#include "media/core/player/RkPlayerWorkerState.h"

const char* getRkPlayerWorkerStateName(int32_t state) {
  switch (state) {
    case RK_PLAYER_WORKER_STATE_IDLE: return "IDLE";
    case RK_PLAYER_WORKER_STATE_INITIALIZED: return "INITIALIZED";
    case RK_PLAYER_WORKER_STATE_PREPARING: return "PREPARING";
    case RK_PLAYER_WORKER_STATE_PREPARED: return "PREPARED";
    case RK_PLAYER_WORKER_STATE_STARTED: return "STARTED";
    case RK_PLAYER_WORKER_STATE_PAUSED: return "PAUSED";
    case RK_PLAYER_WORKER_STATE_COMPLETED: return "COMPLETED";
    case RK_PLAYER_WORKER_STATE_STOPPED: return "STOPPED";
    case RK_PLAYER_WORKER_STATE_ERROR: return "ERROR";
    default: return "UNKOWN";
  }
}
