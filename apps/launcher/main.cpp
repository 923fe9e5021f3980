// VantelAppLauncher: a desktop shortcut's command line "-launch_appid=<id>"
// reaches the running messenger's window, or starts the messenger with it.
#include "apps/launcher/LaunchCommandLine.h"
#include "apps/launcher/LauncherMain.h"
#include "apps/launcher/SystemLauncherPlatform.h"

int main(int argc, char** argv) {
  launcher::SystemLauncherPlatform platform;
  return launcher::launcherMain(launcher::joinCommandLine(argc, argv), platform);
}
