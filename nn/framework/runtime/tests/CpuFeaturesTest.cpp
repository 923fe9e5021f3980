/*
 * Checks how processor feature bits are derived, first from hand-made CPUID and XCR0 words, where
 * each case withholds or adds one condition, then on the running machine against the Linux
 * kernel's own list in /proc/cpuinfo. The second test also compares the host's processor count,
 * page size and byte order, and it needs an x86 Linux system.
 */
#include "nn/framework/runtime/CpuFeatures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace drav {
namespace {

namespace cf = cpu_feature;

constexpr uint32_t kEdxBase = (1u << 23) | (1u << 25) | (1u << 26);  // MMX, SSE, SSE2
constexpr uint32_t kEcxSse3 = 1u << 0;
constexpr uint32_t kEcxFma = 1u << 12;
// Set when the operating system has enabled XSAVE. Without it XCR0 can't be relied on, so AVX and
// everything built on it must be reported as absent.
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEcxF16c = 1u << 29;
constexpr uint32_t kEcxAll = kEcxSse3 | kEcxFma | kEcxOsxsave | kEcxAvx | kEcxF16c;
constexpr uint32_t kEbxAvx2 = 1u << 5;
// Foundation (bit 16) and BW (bit 30); the AVX512 feature needs both.
constexpr uint32_t kEbxAvx512 = (1u << 16) | (1u << 30);
constexpr uint32_t kBase = cf::MMX | cf::SSE | cf::SSE2 | cf::SSE3;
constexpr uint32_t kAvxSet = kBase | cf::AVX | cf::F16C | cf::FMA;

support::CpuidWords words(uint32_t maxLeaf, uint32_t edx, uint32_t ecx, uint64_t xcr0, uint32_t ebx7) {
  support::CpuidWords w;
  w.max_leaf = maxLeaf;
  w.leaf1_edx = edx;
  w.leaf1_ecx = ecx;
  w.xcr0 = xcr0;
  w.leaf7_ebx = ebx7;
  return w;
}

TEST(CpuFeaturesTest, FeatureBitsFromProcessorWords) {
  struct Case {
    const char* what;
    support::CpuidWords words;
    uint32_t features;
  };
  // In XCR0, 0x2 is the SSE state, 0x4 the AVX state and 0xE0 the AVX-512 state. AVX thus needs
  // both bits of 0x6, so 0x3 and 0x5 each fall back to kBase, and AVX-512 needs all of 0xE6. A
  // leaf above max_leaf is ignored even if its word has bits set: with max_leaf 6 the AVX2 bit
  // doesn't count.
  const Case cases[] = {
      {"no leaf 1", words(0, kEdxBase, kEcxAll, 0xE7, kEbxAvx2 | kEbxAvx512), 0},
      {"the four first", words(1, kEdxBase, kEcxSse3, 0, 0), kBase},
      {"no OS support for the extended state", words(13, kEdxBase, kEcxAll & ~kEcxOsxsave, 0xE7, kEbxAvx2 | kEbxAvx512),
       kBase},
      {"XCR0 without AVX state", words(13, kEdxBase, kEcxAll, 0x3, kEbxAvx2), kBase},
      {"XCR0 without SSE state", words(13, kEdxBase, kEcxAll, 0x5, kEbxAvx2), kBase},
      {"AVX without leaf 7", words(6, kEdxBase, kEcxAll, 0x7, kEbxAvx2), kAvxSet},
      {"AVX2", words(13, kEdxBase, kEcxAll, 0x7, kEbxAvx2), kAvxSet | cf::AVX2},
      {"AVX-512 bits but XCR0 only 0x7", words(13, kEdxBase, kEcxAll, 0x7, kEbxAvx2 | kEbxAvx512), kAvxSet | cf::AVX2},
      {"AVX-512 with XCR0 0xE6", words(13, kEdxBase, kEcxAll, 0xE6, kEbxAvx2 | kEbxAvx512),
       kAvxSet | cf::AVX2 | cf::AVX512},
      {"AVX-512 F without BW", words(13, kEdxBase, kEcxAll, 0xE7, kEbxAvx2 | (1u << 16)), kAvxSet | cf::AVX2},
      {"AVX-512 without AVX2", words(13, kEdxBase, kEcxAll, 0xE7, kEbxAvx512), kAvxSet | cf::AVX512},
      {"AVX without F16C and FMA", words(13, kEdxBase, kEcxOsxsave | kEcxAvx, 0x7, 0), kBase - cf::SSE3 + cf::AVX},
      {"no MMX", words(1, kEdxBase & ~(1u << 23), 0, 0, 0), cf::SSE | cf::SSE2},
  };
  for (const Case& k : cases) EXPECT_EQ(CpuFeaturesFromWords(k.words), k.features) << k.what;
}

std::set<std::string> cpuinfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // Matches at the start of the line only, so a "vmx flags" line isn't taken. The first match is
    // returned, which means the first processor listed speaks for the machine.
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string flag; words >> flag;) flags.insert(flag);
    return flags;
  }
  // Also reached when the file can't be opened; the caller asserts that the set isn't empty.
  return {};
}

// This machine's bits against what the kernel reports.
TEST(CpuFeaturesTest, ThisMachineAgreesWithProcCpuinfo) {
  const std::set<std::string> flags = cpuinfoFlags();
  ASSERT_FALSE(flags.empty());
  const auto has = [&flags](const char* flag) { return flags.count(flag) != 0; };
  const uint32_t features = GetCpuFeatures();
  EXPECT_EQ((features & cf::MMX) != 0, has("mmx"));
  EXPECT_EQ((features & cf::SSE) != 0, has("sse"));
  EXPECT_EQ((features & cf::SSE2) != 0, has("sse2"));
  // The kernel lists SSE3 under the name pni.
  EXPECT_EQ((features & cf::SSE3) != 0, has("pni"));
  EXPECT_EQ((features & cf::AVX) != 0, has("avx"));
  EXPECT_EQ((features & cf::F16C) != 0, has("f16c"));
  EXPECT_EQ((features & cf::FMA) != 0, has("fma"));
  EXPECT_EQ((features & cf::AVX2) != 0, has("avx2"));
  EXPECT_EQ((features & cf::AVX512) != 0, has("avx512f") && has("avx512bw"));

  const HostInfo& host = GetHostInfo();
  EXPECT_EQ(host.cpuFeatures, features);
  // Counts processors that are online, not all that are configured.
  EXPECT_EQ(host.processorCount, static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(host.pageSize, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_TRUE(host.littleEndian);
}

}  // namespace
}  // namespace drav
