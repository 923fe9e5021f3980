// What the system's process table (/proc) tells about other processes.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::process {

// True while the process exists and has not ended: a process that has exited
// but was not yet reaped (a zombie) counts as ended. Ids 0 and above the
// largest process id are never alive.
bool isProcessAlive(int64_t pid);

// How many live processes run the program of this executable name (the
// Toolhelp snapshot's exact, case-sensitive szExeFile): "X.exe" names the
// program X, as module names do. The name is the last part of the program's
// path (/proc/<pid>/exe), or of its first argument where the path cannot be
// read (another user's process). 0 for an empty name.
int countProcessesByName(std::string_view exeName);

}  // namespace platform::process
