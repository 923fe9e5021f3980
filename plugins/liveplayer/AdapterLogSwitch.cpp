#include "plugins/liveplayer/AdapterLogSwitch.h"

#include <atomic>

namespace liveplayer {

namespace {

// Read on the library's threads as well.
std::atomic<bool> g_adapterLogOn{false};

}  // namespace

bool adapterLogOn() { return g_adapterLogOn.load(std::memory_order_relaxed); }

void turnAdapterLogOn() { g_adapterLogOn.store(true, std::memory_order_relaxed); }

}  // namespace liveplayer
