// The switches the viewer sets on the web runtime before it starts. The
// runtime runs in one process on a UI thread of its own, with no colour of
// its own behind the page. The page keeps the runtime's web security, and
// the inspector is on only for a debug launch.
#pragma once

#include "apps/docviewer/webhost/OrmBase.h"

namespace docviewer {

void ApplyStartupSwitches(orm::IOrmStartupSettings& settings, bool debug);

}  // namespace docviewer
