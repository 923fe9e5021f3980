// The runtime's interface tables as the wrapper classes reach them: through
// the current module's interface getter. Null without a module or when the
// runtime does not offer the interface.
#pragma once

#include "platform/pepper/Module.h"

namespace pp {

template <typename Table>
const Table* browserInterface(const char* name) {
  Module* module = Module::Get();
  return module ? static_cast<const Table*>(module->GetBrowserInterface(name)) : nullptr;
}

}  // namespace pp
