#include "apps/docviewer/webhost/StartupSwitches.h"

namespace docviewer {

void ApplyStartupSwitches(orm::IOrmStartupSettings& settings, bool debug) {
  settings.SetSwitch("corvane-multi-threaded-message-loop", 1);
  settings.SetSwitch("corvane-external-message-pump", 0);
  settings.SetSwitchColor("corvane-background-color", 0xFFFFFFFFu);
  // The add-on runs in the page's process: one process, hence no sandbox.
  settings.SetSwitch("corvane-single-process", 1);
  settings.SetSwitch("corvane-no-sandbox", 1);
  if (debug) settings.SetSwitch("corvane-enable-inspector", 1);
}

}  // namespace docviewer
