// The framework's fatal check: a broken internal invariant prints a report
// (expression, source, the failing function's stack) and ends the process.
// Only for invariants; bad input gets an error line and a false or failed
// status instead.
#pragma once

#include <cstdint>

namespace drav {

// Prints the report to standard output and aborts; never returns. `message`
// may be null. Takes a process-wide lock it never gives back, so a second
// thread failing meanwhile waits there until the process has ended.
[[noreturn]] void ReportCheckFailure(const char* expression, const char* message, const char* file, int32_t line);

}  // namespace drav

// Tests `condition`; on failure reports its text with this file and line.
#define DRAV_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) ::drav::ReportCheckFailure(#condition, nullptr, __FILE__, __LINE__); \
  } while (false)
