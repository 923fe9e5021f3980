// Recognises a stack overflow from a SIGSEGV and finds the overflowed stack's
// bounds, reading /proc/self/maps with plain system calls (no allocation), as
// the crash path needs.
#pragma once

#include <cstdint>

namespace HnBugReport::detail {

struct StackBounds {
  uint64_t base;   // top (highest address, exclusive)
  uint64_t limit;  // lowest address
};

// True when a fault at `faultAddress` with the stack pointer at
// `stackPointer` ran off the end of a stack; `bounds` then holds that stack.
bool detectStackOverflow(uint64_t faultAddress, uint64_t stackPointer, StackBounds* bounds);

}  // namespace HnBugReport::detail
