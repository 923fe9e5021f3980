// The vocabulary of A/V sync: how a player's clock is driven, the manager's
// life-cycle state and the decision handed back for every frame.
#pragma once

#include <cstdint>

#include "media/core/utils/RkTimeUtils.h"

enum RkAVSyncMode : int32_t {
  SYNC_OFF = 0,               // every frame is rendered at once
  CLOCK_MASTER = 1,           // the clock runs on system time alone
  AUDIO_MASTER = 2,           // the audio stream re-bases the clock (default)
  VIDEO_MASTER = 3,           // the video stream re-bases the clock
  EXTERNAL_CLOCK_MASTER = 4,  // the clock is read from the application
};

enum RkAVSyncState : int32_t {
  STATE_PREPARED = 0,
  STATE_RUNNING = 1,
  STATE_PAUSED = 2,
  STATE_STOPPED = 3,
};

enum RkAVSyncAction : int32_t {
  SYNC_ACTION_RENDER = 0,                 // render now; any pacing sleep is done
  SYNC_ACTION_DROP = 1,                   // drop the frame
  SYNC_ACTION_SKIP_GOP = 2,               // drop it and skip to the next key frame (video)
  SYNC_ACTION_DROP_BY_REFRESH_RATE = 3,   // dropped to match the screen refresh rate (video)
  SYNC_ACTION_ABORTED = 4,                // the call was cut short; the frame was not judged
};

struct RkAVSyncResult {
  int32_t action = SYNC_ACTION_RENDER;
  // The first frame (or end of stream) of the stream since the clocks were reset.
  bool bFirstFrameAfterFlush = false;
  int64_t clockUs = RK_NOPTS;  // the pts clock at the decision, unset before it starts
  int64_t audioLatencyUs = 0;   // 0 for audio; the latest audio latency for video
};

// Names for log lines; unknown values give "SYNC_UNKONWN" / "STATE_UNKNOWN" /
// "SYNC_ACTION_UNKNOWN".
const char* getRkAVSyncModeName(int32_t mode);
const char* getRkAVSyncStateName(int32_t state);
const char* getRkAVSyncActionName(int32_t action);
