// sdk_play's run modes: 0 plays in this process; 1 and 2 play in the player
// host, a child program (tools/mp_child, beside sdk_play) or a service thread
// of this process. In those modes sdk_play first has the SDK launch the host
// and waits for the launch's outcome, so that the players it measures are
// remote ones.
#pragma once

#include <string>

struct RkPlayerRunModeParams;

namespace sdk_play {

// The SDK's run-mode record for `runMode`; the texts it points at live as long
// as the process.
RkPlayerRunModeParams runModeParams(int runMode);

// Sees every SDK log line (the process manager's launch outcome is one).
void noteLogLine(const std::string& line);

// Run modes 1 and 2: a first player makes the SDK launch the host; waits for
// the launch's result and prints it. True when the host is launched (always in
// run mode 0).
bool launchHost(int runMode);

}  // namespace sdk_play
