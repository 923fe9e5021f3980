// The SDK objects' log lines: wide printf-style text through RkLog with the
// object's tag, this source position and the operation's name. Nothing is
// formatted while no host callback takes the lines.
#pragma once

#include "media/common/RkLog.h"

#define RK_SDK_LOG(level, tag, function, ...)                                                           \
  do {                                                                                                  \
    RkLog& rkSdkLog = RkLog::GetInstance();                                                             \
    if (rkSdkLog.GetLogCallback())                                                                      \
      rkSdkLog.DoLogW(RK_PLAYER_LOG_LEVEL_##level, tag, u"" __FILE__, __LINE__, function, __VA_ARGS__); \
  } while (0)
