// The printf engine of the process log: printf-style conversions over typed
// arguments, so a wrong argument kind can never read past what was passed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/processlog/LogArg.h"

class LineBuffer;

enum LogIntegerFlags : unsigned {
  kFmtLeft = 1u << 0,    // "-": left-justify
  kFmtZero = 1u << 1,    // "0": pad with zeros
  kFmtSigned = 1u << 2,  // the value is signed
  kFmtPlus = 1u << 3,    // "+": sign always
  kFmtSpace = 1u << 4,   // " ": a space where a plus would stand
  kFmtPrefix = 1u << 5,  // "#": radix prefix
  kFmtUpper = 1u << 6,   // upper-case digits
};

// Formats `format` with `args` (count of them) into `out`. Without arguments
// the format is copied unchanged, "%" included.
void formatLogText(LineBuffer& out, const char* format, const LogArg* args, size_t count);

// Appends `value` in `radix` (2 to 36) with the printf-style width,
// precision (minimum digits) and flags.
void formatLogInteger(LineBuffer& out, uint64_t value, int radix, int width, int precision, unsigned flags);
