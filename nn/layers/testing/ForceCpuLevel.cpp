/*
 * Sets or clears a forced CPU level, refusing one above the processor's own.
 */
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn::test {

bool force_cpu_level(CpuLevel level) {
  // Comparing the numbers needs CpuLevel's values to rise with capability.
  if (static_cast<int>(level) > static_cast<int>(processor_cpu_level())) return false;
  detail::set_forced_cpu_level_for_testing(static_cast<int>(level));
  return true;
}

void clear_forced_cpu_level() { detail::set_forced_cpu_level_for_testing(-1); }

const char* cpu_level_name(CpuLevel level) {
  switch (level) {
    case CpuLevel::base:
      return "base";
    case CpuLevel::sse2:
      return "sse2";
    case CpuLevel::avx:
      return "avx";
    case CpuLevel::avx2:
      return "avx2";
  }
  // Reached only by a value outside the four levels.
  return "?";
}

}  // namespace vorn::test
