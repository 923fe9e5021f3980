// Ties the binding runtime to the end of a node environment: when the
// environment of this thread ends (a Worker stops, the main thread leaves
// its event loop), every object still wrapped on the thread is deleted
// (BindingBase.h), so an engine that JavaScript never let go of still stops
// its threads and gives back its memory. V8 runs no weak callbacks for the
// objects still alive when an isolate goes.
#pragma once

#include <v8.h>

namespace ky {

// Registers the clean-up with the environment of `isolate`, once per thread
// (a module loaded again on the same thread adds nothing).
void installEnvironmentCleanup(v8::Isolate* isolate);

}  // namespace ky
