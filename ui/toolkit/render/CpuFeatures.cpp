/*
 * Turns the raw CPUID words into two sets of feature flags when the single instance is first asked
 * for. HasSSE2 looks at the test override before those flags.
 */
#include "ui/toolkit/render/CpuFeatures.h"

#include <atomic>

#include "support/Cpuid.h"

namespace UiLib {
namespace {

std::atomic<int> g_forcedSse2{-1};

// Moves a CPUID bit to its own flag: bit 26 of leaf 1 EDX gives kSse2, 0x4.
uint32_t bit(uint32_t word, int index, uint32_t flag) { return (word >> index) & 1u ? flag : 0; }

}  // namespace

CpuFeatures::CpuFeatures() {
  const support::CpuidWords w = support::read_cpuid_words();
  // The words of a leaf mean something only if the processor reports that leaf.
  if (w.max_leaf > 0) {
    features_ = bit(w.leaf1_edx, 23, kMmx) | bit(w.leaf1_edx, 25, kSse) | bit(w.leaf1_edx, 26, kSse2) |
                bit(w.leaf1_ecx, 0, kSse3) | bit(w.leaf1_ecx, 9, kSsse3) | bit(w.leaf1_ecx, 19, kSse41) |
                bit(w.leaf1_ecx, 20, kSse42) | bit(w.leaf1_ecx, 25, kAes) | bit(w.leaf1_ecx, 28, kAvx);
  }
  if (w.ext_max_leaf >= 0x80000001u) {
    extended_ = bit(w.ext_leaf1_edx, 22, kMmxExt) | bit(w.ext_leaf1_edx, 31, k3dNow) |
                bit(w.ext_leaf1_edx, 30, k3dNowExt) | bit(w.ext_leaf1_ecx, 6, kSse4a) | bit(w.ext_leaf1_ecx, 11, kXop);
  }
}

CpuFeatures& CpuFeatures::GetInstance() {
  static CpuFeatures* instance = new CpuFeatures;  // one per process, never freed
  return *instance;
}

// Forcing changes this answer only; GetFeatures still returns what was read.
bool CpuFeatures::HasSSE2() const {
  const int forced = g_forcedSse2.load(std::memory_order_relaxed);
  return forced >= 0 ? forced == 1 : (features_ & kSse2) != 0;
}

void CpuFeatures::ForceSse2ForTesting(int state) { g_forcedSse2.store(state, std::memory_order_relaxed); }

}  // namespace UiLib
