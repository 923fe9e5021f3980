/*
 * Decides how an app id reaches the messenger: by message to a window that exists, otherwise as an
 * argument of a newly started program.
 */
#include "apps/launcher/LauncherMain.h"

#include <optional>
#include <string>

#include "apps/launcher/LaunchCommandLine.h"
#include "apps/launcher/LaunchRequest.h"
#include "apps/launcher/LauncherConstants.h"

namespace launcher {

bool sendLaunchRequest(LauncherPlatform& platform, WindowId window, std::string_view appId) {
  const std::optional<std::string> request = formatLaunchRequest(appId);
  if (!request) {
    // Reports the raw id's length, which can be well under the limit when escaping made the
    // request grow.
    platform.report("VantelAppLauncher: the launch request for an app id of " + std::to_string(appId.size()) +
                    " bytes does not fit in " + std::to_string(kLaunchRequestBuffer - 1) + " bytes; nothing was sent");
    return false;
  }
  return platform.sendCopyData(window, kLaunchRequestWParam, window, *request, kSendLimitMs);
}

int launcherMain(std::string_view commandLine, LauncherPlatform& platform) {
  const std::string appId = appIdFromCommandLine(commandLine);
  if (appId.empty()) return 0;
  WindowId window = platform.findWindow(kMainWindowClass);
  // The login window is tried only when there is no main window.
  if (window == 0) window = platform.findWindow(kLoginWindowClass);
  if (window != 0) {
    sendLaunchRequest(platform, window, appId);
    // The window is raised even if the request was not sent or not handled, because the result
    // above is not used.
    platform.bringWindowToTop(window);
    return 0;
  }
  platform.startProgramBeside(kMessengerProgram, {kDesktopLaunchSwitch, std::string(kAppIdSwitch) + appId});
  return 0;
}

}  // namespace launcher
