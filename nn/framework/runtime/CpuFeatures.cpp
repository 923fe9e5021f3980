/*
 * Turns raw CPUID and XCR0 words into feature bits, and keeps this machine's description for the
 * life of the process. The decoding reads nothing but its argument, so the same words give the
 * same bits on whatever machine it runs.
 */
#include "nn/framework/runtime/CpuFeatures.h"

#include <unistd.h>

namespace drav {

namespace {

constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse3 = 1u << 0;
constexpr uint32_t kEcxFma = 1u << 12;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEcxF16c = 1u << 29;
constexpr uint64_t kXcr0SseAvx = 0x6;
// Opmask, upper halves of ZMM0-15 and ZMM16-31, with SSE and AVX state.
constexpr uint64_t kXcr0Avx512 = 0xE6;
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Avx512F = 1u << 16;
constexpr uint32_t kLeaf7Avx512BW = 1u << 30;

}  // namespace

uint32_t CpuFeaturesFromWords(const support::CpuidWords& words) {
  using namespace cpu_feature;
  if (words.max_leaf < 1) return 0;
  uint32_t features = 0;
  if (words.leaf1_edx & kEdxMmx) features |= MMX;
  if (words.leaf1_edx & kEdxSse) features |= SSE;
  if (words.leaf1_edx & kEdxSse2) features |= SSE2;
  if (words.leaf1_ecx & kEcxSse3) features |= SSE3;
  // Without OSXSAVE the system has not enabled XGETBV, so xcr0 means nothing here. The MMX and SSE
  // bits found so far still stand.
  if ((words.leaf1_ecx & kEcxOsxsave) == 0) return features;
  // Both bits of 0x6 must be set: with an xcr0 of 0x2 only the SSE state is enabled, and AVX
  // instructions would fault.
  if ((words.leaf1_ecx & kEcxAvx) == 0 || (words.xcr0 & kXcr0SseAvx) != kXcr0SseAvx) return features;
  features |= AVX;
  if (words.leaf1_ecx & kEcxF16c) features |= F16C;
  if (words.leaf1_ecx & kEcxFma) features |= FMA;
  if (words.max_leaf < 7) return features;
  if (words.leaf7_ebx & kLeaf7Avx2) features |= AVX2;
  // An xcr0 of 0x7 gives 0x6 under this mask, so AVX512 stays off while AVX2 may be on; 0xE7 gives
  // 0xE6 and passes.
  if ((words.xcr0 & kXcr0Avx512) == kXcr0Avx512 && (words.leaf7_ebx & kLeaf7Avx512F) &&
      (words.leaf7_ebx & kLeaf7Avx512BW)) {
    features |= AVX512;
  }
  return features;
}

const HostInfo& GetHostInfo() {
  static const HostInfo info = [] {
    HostInfo host;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; the fallbacks keep both values above zero.
    host.processorCount = processors > 0 ? static_cast<uint32_t>(processors) : 1;
    host.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
    host.cpuFeatures = CpuFeaturesFromWords(support::read_cpuid_words());
    host.littleEndian = true;
    return host;
  }();
  return info;
}

uint32_t GetCpuFeatures() { return GetHostInfo().cpuFeatures; }

}  // namespace drav
