// The host description: processor count, page size, the CPU feature bits
// the kernels choose their code by, and the byte order.
#pragma once

#include <cstdint>

#include "support/Cpuid.h"

namespace drav {

namespace cpu_feature {
inline constexpr uint32_t MMX = 0x1;
inline constexpr uint32_t SSE = 0x2;
inline constexpr uint32_t SSE2 = 0x4;
inline constexpr uint32_t SSE3 = 0x8;
inline constexpr uint32_t AVX = 0x10;
inline constexpr uint32_t F16C = 0x20;
inline constexpr uint32_t AVX2 = 0x40;
inline constexpr uint32_t FMA = 0x80;
// AVX-512 F and BW together.
inline constexpr uint32_t AVX512 = 0x100;
}  // namespace cpu_feature

// The feature bits of a processor described by its words. The AVX family
// needs the operating system to save the extended state (OSXSAVE and XCR0's
// SSE and AVX bits; AVX-512 also its three mask and upper-register bits).
uint32_t CpuFeaturesFromWords(const support::CpuidWords& words);

struct HostInfo {
  uint32_t processorCount = 0;
  uint32_t pageSize = 0;
  uint32_t cpuFeatures = 0;
  bool littleEndian = true;
};

// This machine's description, read once.
const HostInfo& GetHostInfo();
uint32_t GetCpuFeatures();

}  // namespace drav
