// Function names and source lines of code addresses, where Windows code asks
// its symbol engine. Names come from the modules' symbol tables, demangled;
// file and line from their debug line tables (present only in code built
// with -g). Lookups of all threads take one lock, as the reader below is
// not thread-safe.
#pragma once

#include <optional>
#include <string>

namespace platform::stacktrace {

struct SourceLine {
  std::string file;
  unsigned long line = 0;
};

// Both answers take a return address: they look at the byte before it, the
// call instruction, so that a call that never returns (the last instruction
// of its function) is still found in the caller.
// The demangled name of the function holding the call; nullopt when no
// module or symbol covers the address.
std::optional<std::string> functionOfReturnAddress(const void* address);
// The source file and line of the call; nullopt without line information.
std::optional<SourceLine> sourceLineOfReturnAddress(const void* address);

}  // namespace platform::stacktrace
