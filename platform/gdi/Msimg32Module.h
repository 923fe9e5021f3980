// The built-in module "msimg32.dll": callers that look AlphaBlend and
// GradientFill up by name (the platform may lack them) find the stand-in's
// functions there, and tests can hide either (platform/module). Including
// this header registers the module with the module loader of the including
// binary.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/module/Module.h"

namespace platform::gdi {

inline void registerMsimg32Module() {
  module::registerBuiltinModule("msimg32.dll", {{"AlphaBlend", reinterpret_cast<void*>(&GdiAlphaBlend)},
                                                {"GradientFill", reinterpret_cast<void*>(&GradientFill)}});
}

namespace detail {
inline const bool kMsimg32Registered = (registerMsimg32Module(), true);
}  // namespace detail

}  // namespace platform::gdi
