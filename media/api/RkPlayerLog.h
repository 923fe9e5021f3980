// The player's log lines: its tag and "RkPlayer::" before the operation's name.
#pragma once

#include "media/api/RkSdkLog.h"

#define RK_PLAYER_LOG(level, function, ...) RK_SDK_LOG(level, m_logTag.GetTagStr(), u"RkPlayer::" function, __VA_ARGS__)
