// The child entry of the multi-process library: a player child program (start
// mode 0) or the host's own process manager on a thread (start mode 1) calls
// it by this exact name, and it serves the manager pipe until the host goes.
#pragma once

#include <cstdint>

#include "media/multiprocess/RkMultiProcessExport.h"

// Sockets cannot be used in this process.
inline constexpr int32_t kRkErrorSocketsUnavailable = 11090001;

extern "C" {
// The arguments are ignored (the host passes its command line, or the one
// text "test" in start mode 1). 0 after the host ended a normal conversation;
// kRkErrorSocketsUnavailable; otherwise the nonzero result of the service's
// Run (the channel's set-up error, or -1 when no channel could be made).
RK_MULTIPROCESS_EXPORT int RkMutilProcessMain(int argc, char16_t** argv);
}

// The entry's type, for a host that looks it up by name.
using RkMutilProcessMainFunction = int (*)(int argc, char16_t** argv);
