/*
 * Gathers CPUID words for feature checks, asking for a leaf only after the matching maximum shows
 * it exists. Words that could not be read stay zero, so a bit test on them finds no feature.
 */
#include "support/Cpuid.h"

#include <cpuid.h>

namespace support {

namespace {

constexpr uint32_t kLeaf1Osxsave = 1u << 27;

uint64_t read_xcr0() {
  uint32_t eax = 0;
  uint32_t edx = 0;
  // The instruction itself, so that this file needs no XSAVE code flags.
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}

}  // namespace

CpuidWords read_cpuid_words() {
  CpuidWords words;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return words;
  words.max_leaf = eax;
  if (words.max_leaf >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    words.leaf1_ecx = ecx;
    words.leaf1_edx = edx;
    // XGETBV raises an invalid-opcode fault unless the system has set OSXSAVE, so this test must
    // come before it.
    if (ecx & kLeaf1Osxsave) words.xcr0 = read_xcr0();
  }
  if (words.max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.leaf7_ebx = ebx;
  }
  // The extended leaves have a maximum of their own, unrelated to leaf 0's.
  __cpuid(0x80000000u, eax, ebx, ecx, edx);
  words.ext_max_leaf = eax;
  if (words.ext_max_leaf >= 0x80000001u) {
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    words.ext_leaf1_ecx = ecx;
    words.ext_leaf1_edx = edx;
  }
  return words;
}

}  // namespace support
