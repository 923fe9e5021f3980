// The crash path: what runs once a crash is caught, up to the end of the
// process.
#pragma once

#include "crashreport/HnBugReport.h"

namespace HnBugReport::detail {

// Takes the crash lock, fills the block, starts the reporter and ends the
// process with kCrashExitCode. Returns only
// - -1 when the custom filter handled the crash (later crashes are then
//   passed on unreported), or
// - 0 when this thread crashes again after that, or there is no block.
// A thread that crashes while another one's crash is being reported waits
// here until the process ends; a crash of the reporting thread itself outside
// a recoverable step ends the process at once.
// `fromSignal`: the pointers come from a signal (a stack overflow is looked for).
long runCrashReport(ExceptionPointers* pointers, const char16_t* reason, bool fromSignal);

// True while this thread is handling a crash.
bool crashOwnedByThisThread();

// Threads waiting at the crash lock (diagnostics and tests).
int crashLockWaiters();

}  // namespace HnBugReport::detail
