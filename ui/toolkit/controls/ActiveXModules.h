// The modules ActiveX hosts loaded for their objects ("modulename"). A module
// is freed only once nothing of it is alive: when it exports DllCanUnloadNow,
// once that answers S_OK; without it, only when the host saw the object's
// last reference go, else never. Freeing is retried at quiet points (each
// host's release), never from inside a call the module's code makes.
#pragma once

namespace platform::module {
struct ModuleRecord;
}

namespace UiLib {

// Takes over the host's handle of the module.
void releaseActiveXModule(platform::module::ModuleRecord* module, bool objectGone);
// Frees the waiting modules that now answer that they can go.
void freeUnusedActiveXModules();

}  // namespace UiLib
