// Bringing a window to the top of the desktop's stacking order.
#pragma once

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

// Stand-in windows have no stacking order: each shows in a surface of its
// own and none covers another, so there is nothing to reorder and the call
// changes nothing. It answers as the system call does: true for a window that
// stands (one of this process, or one of another process whose owner is alive
// and whose socket exists), false for any other id, the desktop window
// included.
PLATFORM_WINDOW_EXPORT bool BringWindowToTop(WindowId id);

}  // namespace platform::window
