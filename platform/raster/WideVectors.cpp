/*
 * Keeps one process-wide switch that starts from the processor's AVX2 support on first use;
 * switching it on repeats that check, so it stays off where AVX2 is lacking.
 */
#include "platform/raster/WideVectors.h"

#include <atomic>

namespace platform::raster {
namespace {

bool processorHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool>& wide() {
  static std::atomic<bool> enabled{processorHasAvx2()};
  return enabled;
}

}  // namespace

bool wideVectors() { return wide().load(std::memory_order_relaxed); }

void useWideVectors(bool enabled) { wide().store(enabled && processorHasAvx2()); }

}  // namespace platform::raster
