// Test switch: makes the registry and the CPU checks act as on a processor of
// the given level, so that every variant runs on one machine.
//   sse2, avx, avx2: the generic, AVX or AVX2 table, and cpu_has_avx /
//                    cpu_has_avx2 answer as on such a processor;
//   base:            each type's generic class alone; both checks false.
// Process-wide; not to be changed while other threads make layers.
#pragma once

#include "nn/layers/core/CpuFeatures.h"

namespace vorn::test {

// False (and nothing changes) for a level above the processor's.
bool force_cpu_level(CpuLevel level);

// Back to the processor's own answers.
void clear_forced_cpu_level();

// "base", "sse2", "avx" or "avx2", for test names and messages.
const char* cpu_level_name(CpuLevel level);

// Forces a level for one scope and restores the processor's afterwards.
class ScopedCpuLevel {
 public:
  explicit ScopedCpuLevel(CpuLevel level) : accepted_(force_cpu_level(level)) {}
  ~ScopedCpuLevel() { clear_forced_cpu_level(); }
  ScopedCpuLevel(const ScopedCpuLevel&) = delete;
  ScopedCpuLevel& operator=(const ScopedCpuLevel&) = delete;
  bool accepted() const { return accepted_; }

 private:
  bool accepted_;
};

}  // namespace vorn::test
