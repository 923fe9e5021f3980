// What the system's process table (/proc) tells about other processes.
#pragma once

#include <cstdint>

namespace platform::process {

// True while the process exists and has not ended: a process that has exited
// but was not yet reaped (a zombie) counts as ended. Ids 0 and above the
// largest process id are never alive.
bool isProcessAlive(int64_t pid);

}  // namespace platform::process
