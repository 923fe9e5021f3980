// printf-style formatting of wide (UTF-16, char16_t) text. The C library has no
// vswprintf for char16_t, so wide log lines are formatted here.
//
// Conversions follow printf, with the wide-printf rules for text:
//   %s, %ls, %ws  a const char16_t* (null prints "(null)")
//   %hs, %S       a narrow UTF-8 const char*, converted to UTF-16
//   %c, %lc       a char16_t (promoted to int);  %hc  a narrow char
// Width and precision count UTF-16 code units for text. Numbers (d i u o x X
// with hh h l ll j z t, f F e E g G a A with L, p) print as printf prints them.
// %n is not supported: its argument is consumed and nothing is written. An
// unknown conversion is copied to the output as written.
#pragma once

#include <cstdarg>
#include <string>

namespace base {

std::u16string formatWide(const char16_t* format, ...);
std::u16string vformatWide(const char16_t* format, va_list args);

}  // namespace base
