/*
 * Answers which instruction sets the layers may use and how many threads to start from. The checks
 * are pure functions over the CPUID words, and the cpu_has functions consult g_forced_level before
 * reading the processor. That atomic level is the one piece of mutable state, while the CPU count
 * is fixed at its first use.
 */
#include "nn/layers/core/CpuFeatures.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Results.h"

#include <omp.h>

#include <atomic>

namespace vorn {

namespace {

constexpr uint32_t kLeaf1Fma = 1u << 12;
constexpr uint32_t kLeaf1Xsave = 1u << 26;
constexpr uint32_t kLeaf1Osxsave = 1u << 27;
constexpr uint32_t kLeaf1Avx = 1u << 28;
constexpr uint32_t kLeaf1F16c = 1u << 29;
// XCR0 bits 1 and 2 show that the operating system saves the SSE and AVX registers; without both,
// AVX code cannot run even on a processor that has it.
constexpr uint64_t kXcr0SseAvx = (1u << 1) | (1u << 2);
constexpr uint32_t kLeaf7Avx2 = 1u << 5;

std::atomic<int> g_forced_level{-1};

// Read at start-up, before main; the function-local static also serves
// callers that run earlier, during other files' static initialisation.
[[maybe_unused]] const int g_cpu_count_at_start = cpu_count();

}  // namespace

bool avx_from_words(const CpuidWords& words) {
  if (words.max_leaf < 7) return false;
  const uint32_t needed = kLeaf1Avx | kLeaf1Xsave | kLeaf1Osxsave;
  if ((words.leaf1_ecx & needed) != needed) return false;
  return (words.xcr0 & kXcr0SseAvx) == kXcr0SseAvx;
}

bool avx2_from_words(const CpuidWords& words) {
  if (!avx_from_words(words)) return false;
  const uint32_t needed = kLeaf1Fma | kLeaf1F16c;
  if ((words.leaf1_ecx & needed) != needed) return false;
  return (words.leaf7_ebx & kLeaf7Avx2) != 0;
}

// Ignores a forced level, unlike the cpu_has checks.
CpuLevel processor_cpu_level() {
  const CpuidWords words = read_cpuid_words();
  if (avx2_from_words(words)) return CpuLevel::avx2;
  if (avx_from_words(words)) return CpuLevel::avx;
  return CpuLevel::sse2;
}

bool cpu_has_avx2() {
  const int forced = g_forced_level.load(std::memory_order_acquire);
  // A forced level replaces the processor's answer entirely: avx2 gives true even where the
  // hardware lacks it, and base gives false everywhere.
  if (forced >= 0) return forced >= static_cast<int>(CpuLevel::avx2);
  return avx2_from_words(read_cpuid_words());
}

bool cpu_has_avx() {
  const int forced = g_forced_level.load(std::memory_order_acquire);
  if (forced >= 0) return forced >= static_cast<int>(CpuLevel::avx);
  return avx_from_words(read_cpuid_words());
}

int cpu_count_from(int runtime_max_threads) { return runtime_max_threads < 1 ? 1 : runtime_max_threads; }

int cpu_count() {
  // Initialised once, so later changes to OpenMP's thread maximum do not show.
  static const int count = cpu_count_from(omp_get_max_threads());
  return count;
}

int set_denormal_mode(int mode) {
  // The unsigned cast makes negative modes huge, so one comparison rejects both -1 and 4.
  if (static_cast<unsigned int>(mode) > 3) {
    diagnostic("denormals_zero %d not supported", mode);
    return kFailed;
  }
  return 0;
}

namespace detail {
void set_forced_cpu_level_for_testing(int level) { g_forced_level.store(level, std::memory_order_release); }
int forced_cpu_level() { return g_forced_level.load(std::memory_order_acquire); }
}  // namespace detail

}  // namespace vorn
