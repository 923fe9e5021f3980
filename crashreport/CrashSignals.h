// The crash handlers: one signal handler for the six crash signals, run on an
// alternate signal stack so that a stack overflow can be reported too.
#pragma once

namespace HnBugReport::detail {

// Installs the handlers (keeping the ones they replace the first time) and
// re-installs any that were replaced since; gives the calling thread an
// alternate signal stack when it has none big enough.
void installCrashHandlers();

// Puts back the handlers that were there before the first installation.
void removeCrashHandlers();

}  // namespace HnBugReport::detail
