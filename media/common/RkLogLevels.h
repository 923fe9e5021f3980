// Log levels of the media SDK's API scale: 0 most detailed to 4 error, 5 none.
// The media core counts the other way (-1 none, 0 error ... 4 most detailed);
// RkLog.h maps between the two.
#pragma once

enum RkPlayerLogLevel : int {
  RK_PLAYER_LOG_LEVEL_VERBOSE = 0,
  RK_PLAYER_LOG_LEVEL_DEBUG = 1,
  RK_PLAYER_LOG_LEVEL_INFO = 2,
  RK_PLAYER_LOG_LEVEL_WARNING = 3,
  RK_PLAYER_LOG_LEVEL_ERROR = 4,
  RK_PLAYER_LOG_LEVEL_NONE = 5,
};
