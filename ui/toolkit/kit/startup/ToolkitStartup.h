// The document viewer's start-up of the toolkit, shared by the viewer and
// the toolkit's demo program: DPI scaling, the language of the string
// tables, the resource instance, the skin loader, and the default theme (from
// the skin) with an empty current theme, the drop-shadow window class and
// the kit's control register.
// Run once, on the UI thread, before any window is made.
#pragma once

#include "ui/toolkit/core/ResLoader.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

struct ToolkitStartup {
  IResLoader* loader = nullptr;  // becomes the skin loader; not owned
  HINSTANCE resources = nullptr;
  const char16_t* language = u"en";  // "en" selects language 9, anything else 4
  const char16_t* defaultTheme = u"Plenko\\theme\\default\\theme_default.xml";
};

// False when the default theme could not be loaded (it stays empty; the
// program goes on).
bool StartToolkit(const ToolkitStartup& startup);
// At the end of the program's main routine: removes the kit's control
// register.
void StopToolkit();

}  // namespace UiLib
