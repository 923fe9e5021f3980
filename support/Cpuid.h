// The processor's identification words (CPUID and XGETBV), read in one place
// for every library that picks code by processor feature.
#pragma once

#include <cstdint>

namespace support {

// The processor words the feature checks read.
struct CpuidWords {
  uint32_t max_leaf = 0;   // CPUID leaf 0, EAX
  uint32_t leaf1_ecx = 0;  // CPUID leaf 1, ECX
  uint64_t xcr0 = 0;       // XGETBV(0); only read when OSXSAVE is set
  uint32_t leaf7_ebx = 0;  // CPUID leaf 7 sub-leaf 0, EBX
  uint32_t leaf1_edx = 0;  // CPUID leaf 1, EDX
  uint32_t ext_max_leaf = 0;   // CPUID leaf 0x80000000, EAX
  uint32_t ext_leaf1_ecx = 0;  // CPUID leaf 0x80000001, ECX
  uint32_t ext_leaf1_edx = 0;  // CPUID leaf 0x80000001, EDX
};

// Reads the running processor's words.
CpuidWords read_cpuid_words();

}  // namespace support
