// The ten C entry points of libRkCore.so, all a host can reach: media-library
// set-up, players, init configurations, the capability helper and the log
// sink (the last two are declared with the logger).
#pragma once

#include "media/core/utils/RkCoreExport.h"
#include "media/core/utils/RkCoreLog.h"

class IRkWindowsCapabilityHelper;
class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;

extern "C" {
// Sets the media libraries up once per process; always true.
RK_CORE_EXPORT bool InitSDK();
RK_CORE_EXPORT void UnInitSDK();
// Null when the player cannot be made or its thread cannot start; the
// caller gives it back through DestroyRkWindowsPlayer.
RK_CORE_EXPORT IRkWindowsPlayer* CreateRkWindowsPlayer();
// Destroys *player and sets it to null; null or a pointer to null: nothing.
RK_CORE_EXPORT void DestroyRkWindowsPlayer(IRkWindowsPlayer** player);
RK_CORE_EXPORT IRkWindowsPlayerInitConfig* CreateInitConfig();
RK_CORE_EXPORT void DestroyInitConfig(IRkWindowsPlayerInitConfig** config);
RK_CORE_EXPORT IRkWindowsCapabilityHelper* CreateCapabilityHelper();
RK_CORE_EXPORT void DestroyCapabilityHelper(IRkWindowsCapabilityHelper** helper);
}
