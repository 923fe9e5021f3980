#include "plugins/liveplayer/TickCount.h"

#include <cmath>

#include "platform/pepper/Module.h"

namespace liveplayer {

uint32_t tickCount() {
  pp::Module* module = pp::Module::Get();
  if (!module || !module->core()) return 0;
  const double milliseconds = std::floor(module->core()->GetTimeTicks() * 1000.0);
  if (!(milliseconds >= 0.0)) return 0;
  // Wrapped to 32 bits as a tick count is; fmod keeps the conversion defined.
  return static_cast<uint32_t>(std::fmod(milliseconds, 4294967296.0));
}

}  // namespace liveplayer
