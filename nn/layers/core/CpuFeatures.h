// Processor facts the library consults: the CPU count (the default thread
// count), the AVX2 and AVX checks that choose the layer variants, and the
// denormal-mode setter.
#pragma once

#include <cstdint>

#include "support/Cpuid.h"

namespace vorn {

// The processor words the checks read, and their reader.
using support::CpuidWords;
using support::read_cpuid_words;

// The checks as pure functions of the words. AVX2 also needs FMA and F16C,
// which every AVX2 variant uses.
bool avx_from_words(const CpuidWords& words);
bool avx2_from_words(const CpuidWords& words);

// The running processor's answers, or those of the level a test forced.
bool cpu_has_avx2();
bool cpu_has_avx();

// OpenMP's maximum thread count at start-up, at least 1.
int cpu_count();
// The rule behind cpu_count: a runtime answer below 1 counts as 1.
int cpu_count_from(int runtime_max_threads);

// 0 for modes 0 to 3 (no floating-point state is changed); other values are
// reported and give kFailed.
int set_denormal_mode(int mode);

// The levels the registry can build for. `base` builds each type's generic
// class alone: the reference every variant must match (tests only).
enum class CpuLevel { base, sse2, avx, avx2 };

// The level the running processor supports.
CpuLevel processor_cpu_level();

namespace detail {
// Process-wide level override, the test switch behind
// nn/layers/testing/ForceCpuLevel.h and vorn_run's --level: -1 (none) or a
// CpuLevel. Set only while no other thread makes layers.
void set_forced_cpu_level_for_testing(int level);
// Read by the registry and the CPU checks; -1 when none is set.
int forced_cpu_level();
}  // namespace detail

}  // namespace vorn
