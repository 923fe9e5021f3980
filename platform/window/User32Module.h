// The built-in module "user32.dll": callers that look the touch functions
// and SetLayeredWindowAttributes up by name (the platform may lack them) find
// them there, and tests can hide one (platform/module). Including this header
// registers the module with the module loader of the including binary; the
// window library itself is one shared library, so the functions are the
// same whoever registers them.
#pragma once

#include "platform/module/Module.h"
#include "platform/window/Touch.h"
#include "platform/window/WindowPainting.h"

namespace platform::window {

inline void registerUser32Module() {
  module::registerBuiltinModule("user32.dll",
                                {{"RegisterTouchWindow", reinterpret_cast<void*>(&RegisterTouchWindow)},
                                 {"UnregisterTouchWindow", reinterpret_cast<void*>(&UnregisterTouchWindow)},
                                 {"GetTouchInputInfo", reinterpret_cast<void*>(&GetTouchInputInfo)},
                                 {"CloseTouchInputHandle", reinterpret_cast<void*>(&CloseTouchInputHandle)},
                                 {"SetLayeredWindowAttributes", reinterpret_cast<void*>(&SetLayeredWindowAttributes)}});
}

namespace detail {
inline const bool kUser32Registered = (registerUser32Module(), true);
}  // namespace detail

}  // namespace platform::window
