// Which Windows the SDK runs on. Feature probes (does an already loaded system
// library export a function) answer for Windows 8 and later; the version query
// for Vista and 7 SP1. All return 1 for yes and 0 for no and may be called
// from any thread. On Linux every answer is 0 ("not Windows"); the facilities
// are reached through the probe in platform/winver.
#pragma once

#include "media/common/RkCommonExport.h"

namespace rk_windows_common {

// Windows 10 releases, each told apart by an export it introduced.
enum RkWin10Versions : int {
  RK_WIN10_VERSION_UNKNOWN = -1,  // ends the probe table
  RK_WIN10_VERSION_1507 = 0,      // KernelBase.dll VirtualAllocFromApp
  RK_WIN10_VERSION_1703 = 1,      // kernel32.dll WerRegisterCustomMetadata
  RK_WIN10_VERSION_1709 = 2,      // kernel32.dll SetUserGeoName
  RK_WIN10_VERSION_1803 = 3,      // kernel32.dll GetWindowDpiHostingBehavior
  RK_WIN10_VERSION_1809 = 4,      // kernel32.dll CreatePseudoConsole
};

RK_COMMON_EXPORT int RkIsWow64();
RK_COMMON_EXPORT int RkIs64bitSystem();
RK_COMMON_EXPORT int RkIsVistaOrLater();
RK_COMMON_EXPORT int RkIsWin7SP1OrLater();
RK_COMMON_EXPORT int RkIsWin8OrLater();
RK_COMMON_EXPORT int RkIsWin81OrLater();
RK_COMMON_EXPORT int RkIsWin10OrLater(RkWin10Versions version);

}  // namespace rk_windows_common
