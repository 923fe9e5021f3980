/*
 * Refuses 0 and the desktop id before any lookup, then asks localMessageServer and, if that is
 * null, windowStands.
 */
#include "platform/window/BringWindowToTop.h"

#include "platform/window/LocalWindows.h"
#include "platform/window/WindowInfoFile.h"

namespace platform::window {

bool BringWindowToTop(WindowId id) {
  if (id == 0 || id == kDesktopWindow) return false;
  return localMessageServer(id) != nullptr || windowStands(id);
}

}  // namespace platform::window
