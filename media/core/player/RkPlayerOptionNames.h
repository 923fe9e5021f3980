// The option ids of setOptionLong and the modes of a definition switch, with
// the names that the player's log lines print for them.
#pragma once

#include <cstdint>

// The prefix tells how many of setOptionLong's two values the option uses.
enum RkOptionLongId : int32_t {
  LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE = 0,
  LONG2_ADAPTIVE_LIMIT_BITRATE_RANGE = 1,
  LONG1_ENABLE_ADAPTIVE_SWITCH = 2,
  LONG1_ADAPTIVE_SUPPORT_BITRATE = 3,
  LONG1_CONTINUE_BUFFERING_ON_PAUSE = 100,
  LONG0_RESET_DEMUXER_RETRY_CNT = 102,
  LONG1_DOLBY_OUTPUT_REFERENCE_LEVEL = 200,
  LONG1_AUDIO_KEEP_TONE_ON_SPEED_CHANGE = 300,
  LONG1_ENABLE_AUDIO_PROCESS_CALLBACK = 301,
  LONG1_ENABLE_VIDEO_PROCESS_CALLBACK = 400,
  LONG1_SKIP_END_TIME_MS = 500,
  LONG1_USE_EXTERNAL_AVSYNC_CLOCK = 600,
  LONG1_VIDEO_DEVICE_INTERFACE = 800,
  OBJECT_DUMMY = 1000,
};

// The mode argument of switchDefinitionAsync.
enum RkSwitchDefinitionMode : int32_t {
  SWITCH_DEF_DEFAULT = 0,
  SWITCH_DEF_IMMEDIATELY = 1,
  SWITCH_DEF_FAST_WITH_KEEP_NO_BUFFERING = 2,
  SWITCH_DEF_AFTER_ALL_RESOURCE_CONSUME = 3,
};

// The option's name as its enumerator reads; "Unknown" for other ids.
const char* getRkOptionLongName(int32_t optionId);

// The mode's name as its enumerator reads; "SWITCH_DEF_UNKNOWN" for others.
const char* getRkSwitchDefinitionModeName(int32_t mode);
