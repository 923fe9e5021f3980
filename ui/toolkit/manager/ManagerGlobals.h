// What every window manager of the process shares: the pen that frames
// update rectangles ("showdirty"), made by the first manager and kept, and
// the functions of "user32.dll" that the platform may lack (touch input,
// SetLayeredWindowAttributes), looked up by name. Internal to the manager.
#pragma once

#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib::ManagerGlobals {

extern HPEN updateRectPen;

// The export of "user32.dll", looked up once per name at its first use; null
// when the module or the function is missing.
void* user32Export(const char* name);
// The same looked up anew at each call.
void* user32ExportNow(const char* name);

}  // namespace UiLib::ManagerGlobals
