// The launcher's one pass: the app id from the command line to the running
// messenger's window, or to the messenger's command line when it does not run.
#pragma once

#include <string_view>

#include "apps/launcher/LauncherPlatform.h"

namespace launcher {

// Finds the app id on the command line; does nothing more without one. Sends
// it to the messenger's main window, else its login window, and brings that
// window to the top; with neither window it starts the messenger with the id.
// Always returns 0, whatever the message, the start or the window calls gave.
int launcherMain(std::string_view commandLine, LauncherPlatform& platform);

// Sends the launch request for `appId` to the window: WM_COPYDATA with the
// fixed wParam, the window's own id as dwData and the request's bytes. A
// request that does not fit its buffer is not sent (reported instead); a
// window that does not answer within the send limit is given up. True when
// the window handled it.
bool sendLaunchRequest(LauncherPlatform& platform, WindowId window, std::string_view appId);

}  // namespace launcher
