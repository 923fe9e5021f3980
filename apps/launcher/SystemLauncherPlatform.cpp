/*
 * Carries out the launcher's system calls through the platform library. Window lookups, messages
 * and raising are passed straight on, while starting a program first resolves its path and turns
 * each failure into a reported line and a false result. Reports go to standard error, so standard
 * output stays unused.
 */
#include "apps/launcher/SystemLauncherPlatform.h"

#include <cstdio>
#include <cstring>

#include "platform/process/DetachedProcess.h"
#include "platform/process/Executable.h"
#include "platform/window/BringWindowToTop.h"
#include "platform/window/FindWindow.h"
#include "platform/window/SendMessageTimeout.h"

namespace launcher {

WindowId SystemLauncherPlatform::findWindow(std::string_view className) {
  return platform::window::FindWindow(className);
}

bool SystemLauncherPlatform::sendCopyData(WindowId window, uint64_t wParam, uint64_t tag, const std::string& bytes,
                                          uint32_t limitMs) {
  int64_t answer = 0;  // the messenger's answer means nothing to the launcher
  return platform::window::sendCopyDataTimeout(window, wParam, tag, bytes, limitMs, &answer);
}

bool SystemLauncherPlatform::bringWindowToTop(WindowId window) { return platform::window::BringWindowToTop(window); }

bool SystemLauncherPlatform::startProgramBeside(std::string_view name, const std::vector<std::string>& arguments) {
  // Only the program beside the launcher: one of that name on PATH or in the
  // current folder is never a candidate.
  const std::string path = platform::process::findProgramBesideExecutable(name);
  // An empty path means the program was not found; the folder is looked up only for the message,
  // with a general wording in case it is unknown too.
  if (path.empty()) {
    const std::string folder = platform::process::executableFolder();
    report("VantelAppLauncher: no program " + platform::process::programFileName(name) + " in " +
           (folder.empty() ? std::string("the launcher's folder") : folder) + "; the messenger was not started");
    return false;
  }
  const platform::process::StartResult started = platform::process::startDetached(path, arguments);
  // True from here on means only that the process was started, not that the messenger came up or
  // took the id.
  if (!started.started) {
    report("VantelAppLauncher: cannot start " + path + ": " + std::strerror(started.error));
    return false;
  }
  return true;
}

void SystemLauncherPlatform::report(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  // Flushed at once so that the line is out even if the process ends abruptly afterwards.
  std::fflush(stderr);
}

}  // namespace launcher
