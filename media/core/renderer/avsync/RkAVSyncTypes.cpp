/*
 * Turns sync mode, state and action numbers into string literals, which callers may keep but must
 * not free; a fallback in each switch means the result is never null.
 */
#include "media/core/renderer/avsync/RkAVSyncTypes.h"

const char* getRkAVSyncModeName(int32_t mode) {
  // Switching on a plain integer brings no compiler warning about a missing enumerator, so a new
  // mode needs its case added by hand.
  switch (mode) {
    case SYNC_OFF: return "SYNC_OFF";
    case CLOCK_MASTER: return "CLOCK_MASTER";
    case AUDIO_MASTER: return "AUDIO_MASTER";
    case VIDEO_MASTER: return "VIDEO_MASTER";
    case EXTERNAL_CLOCK_MASTER: return "EXTERNAL_CLOCK_MASTER";
    default: return "SYNC_UNKONWN";
  }
}

const char* getRkAVSyncStateName(int32_t state) {
  switch (state) {
    case STATE_PREPARED: return "STATE_PREPARED";
    case STATE_RUNNING: return "STATE_RUNNING";
    case STATE_PAUSED: return "STATE_PAUSED";
    case STATE_STOPPED: return "STATE_STOPPED";
    default: return "STATE_UNKNOWN";
  }
}

const char* getRkAVSyncActionName(int32_t action) {
  switch (action) {
    case SYNC_ACTION_RENDER: return "SYNC_ACTION_RENDER";
    case SYNC_ACTION_DROP: return "SYNC_ACTION_DROP";
    case SYNC_ACTION_SKIP_GOP: return "SYNC_ACTION_SKIP_GOP";
    case SYNC_ACTION_DROP_BY_REFRESH_RATE: return "SYNC_ACTION_DROP_BY_REFRESH_RATE";
    case SYNC_ACTION_ABORTED: return "SYNC_ACTION_ABORTED";
    // Reached by values outside 0 to 4, such as -1 or 5.
    default: return "SYNC_ACTION_UNKNOWN";
  }
}
