// What the message code needs of the windows this process owns. Internal.
#pragma once

#include <memory>

#include "platform/window/Window.h"

namespace platform::window {

class WindowMessageServer;

// The receiving side of a window of this process; null for any other id.
std::shared_ptr<WindowMessageServer> localMessageServer(WindowId id);

}  // namespace platform::window
