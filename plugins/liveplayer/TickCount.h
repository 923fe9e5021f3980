// The plug-in's millisecond tick: the runtime's monotonic time (the core's
// time ticks) in 32-bit milliseconds, which wrap like any tick count; compare
// ticks by their unsigned difference. The runtime decides the time, so a test
// host can step it. 0 without a module.
#pragma once

#include <cstdint>

namespace liveplayer {

uint32_t tickCount();

}  // namespace liveplayer
