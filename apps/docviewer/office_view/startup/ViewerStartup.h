// The viewer program's entry: what the command line asks for (a launch
// configuration, batch mode, or nothing to show), crash handling, the log,
// and the hand-over to OfficeViewMain.
#pragma once

#include <string>

#include "apps/docviewer/office_view/LaunchConfig.h"
#include "base/cmdline/CommandLine.h"

namespace docviewer {

struct StartupState {
  LaunchConfig config;
  bool batchMode = false;
  std::string batchQuery;
};

// Reads the configuration from the command line. Without "applet_init_config"
// it sets the batch defaults, recognises batch mode ("isbatch" anywhere in
// the arguments and exactly three loose arguments: runtime folder, work
// folder, query) and appends the switch that turns the runtime's default
// context menu off, where the runtime reads it. A configuration that asks for
// debugging ("isDebug") shows the debug start-up box once it is read.
StartupState ReadCommandLine(base::CommandLine& commandLine);

// The box that holds a debug start-up until a debugger is attached: no owner,
// captioned "vantel_applet " + the name, the text naming the process id.
void ShowDebugStartBox(const std::string& displayName);

// Whether the program has something to show: a file name, or batch mode.
bool HasWorkToDo(const StartupState& state);

// The whole program: its exit code (0 also when there is nothing to show,
// -1 when the web runtime cannot be had).
int ViewerProcessMain(int argc, char** argv);

}  // namespace docviewer
