// Lookups in "./global.ini", the own code's tunables file. Each source unit
// that reads tunables owns one reader, parsed once on first use; these
// helpers read values from it. Section and key are matched without regard to
// case. A missing file, section or key, or a value that does not begin with a
// number, gives the caller's default without a report.
#pragma once

class INIReader;

namespace bcode {
namespace vqcode {

// strtol with base 0 ("0x" hexadecimal, leading "0" octal); a value no int
// can hold also gives the default.
int iniInt(const INIReader& ini, const char* section, const char* key, int fallback);
// strtod.
double iniReal(const INIReader& ini, const char* section, const char* key, double fallback);
// A real stored into an int field, truncated; values no int can hold (NaN,
// infinities, huge numbers) give the default.
int iniRealToInt(const INIReader& ini, const char* section, const char* key, int fallback);

}  // namespace vqcode
}  // namespace bcode
