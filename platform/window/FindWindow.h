// Finding a top-level window by its class name and title, among the windows
// of every process of this user (the records in <rt>/windows/*.info).
#pragma once

#include <optional>
#include <string_view>

#include "platform/window/Window.h"
#include "platform/window/WindowExport.h"

namespace platform::window {

// A window whose class name is `className` exactly (case counts) and, when a
// title is given, whose title is exactly `title` (an empty title matches only
// windows without one); without a title any title matches. Only windows that
// stand count: the owner process is alive and the window's socket exists, so a
// record left behind by an owner that died is passed over. Of several matches,
// the lowest id. 0 when none matches or the runtime folder cannot be used.
PLATFORM_WINDOW_EXPORT WindowId FindWindow(std::string_view className,
                                           std::optional<std::string_view> title = std::nullopt);

}  // namespace platform::window
