/*
 * Expands a printf-style char16_t format into a UTF-16 string. vformatWide walks the format once,
 * gathers each conversion's flags, width, precision and length in a Spec, and takes the matching
 * argument from its own copy of the list. Numbers go to the C library through a rebuilt narrow
 * format and the result is widened, while text is cut and padded here. The argument types read
 * must match what the caller passed, since one wrong step shifts every later argument.
 */
#include "base/text/WideFormat.h"

#include "support/TextConv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace base {
namespace {

// BigL matters only to the floating conversions; an integer conversion with it falls to the
// default case and reads an int.
enum class Length { None, HH, H, L, LL, J, Z, T, BigL };

// For width and precision -1 means "not given", which differs from 0: "%.0d" prints nothing for
// the value 0, while "%d" prints "0".
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  Length length = Length::None;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Moves p past all the digits but stops adding them once n has nine, so the result fits an int:
// "1234567890123" gives 123456789. Without any digit it returns 0, which makes "%.s" a precision
// of 0.
int readNumber(const char16_t*& p) {
  long long n = 0;
  while (isDigit(*p)) {
    if (n < 100000000) n = n * 10 + (*p - u'0');
    ++p;
  }
  return static_cast<int>(n);
}

void pad(std::u16string& out, size_t count, char16_t fill) { out.append(count, fill); }

// Appends text with the conversion's width, left or right aligned with spaces.
void appendAligned(std::u16string& out, std::u16string_view text, const Spec& spec) {
  // A missing width counts as 0, and text longer than the width is kept whole. The '0' flag has no
  // effect on text.
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t padding = width > text.size() ? width - text.size() : 0;
  if (!spec.left) pad(out, padding, u' ');
  out.append(text);
  if (spec.left) pad(out, padding, u' ');
}

// Cuts text to the precision in code units without splitting a surrogate pair.
std::u16string_view limitText(std::u16string_view text, int precision) {
  if (precision < 0 || static_cast<size_t>(precision) >= text.size()) return text;
  size_t n = static_cast<size_t>(precision);
  // A high surrogate in the last kept place has its other half beyond the cut, so it is dropped
  // too and the result is one unit shorter than asked.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// Builds the narrow printf spec for a number and appends its widened output.
template <typename T>
void appendNumber(std::u16string& out, const Spec& spec, const char* lengthText, char conversion, T value) {
  // Large enough for any Spec: '%', five flags, "*", ".*", a length of at most two letters, the
  // conversion and the terminator come to 13 characters. Width and precision are passed as
  // arguments, so their digits never land here.
  char fmt[48];
  char* f = fmt;
  *f++ = '%';
  if (spec.left) *f++ = '-';
  if (spec.plus) *f++ = '+';
  if (spec.space) *f++ = ' ';
  if (spec.alt) *f++ = '#';
  if (spec.zero) *f++ = '0';
  f += std::snprintf(f, fmt + sizeof fmt - f, "%s%s%s", spec.width >= 0 ? "*" : "",
                     spec.precision >= 0 ? ".*" : "", lengthText);
  *f++ = conversion;
  *f = '\0';

  char small[128];
  auto print = [&](char* buf, size_t size) {
    // The arguments must stand in printf's order: width, precision, value. T has to be the type
    // that lengthText and conversion name, because snprintf reads it by the format alone.
    if (spec.width >= 0 && spec.precision >= 0) return std::snprintf(buf, size, fmt, spec.width, spec.precision, value);
    if (spec.width >= 0) return std::snprintf(buf, size, fmt, spec.width, value);
    if (spec.precision >= 0) return std::snprintf(buf, size, fmt, spec.precision, value);
    return std::snprintf(buf, size, fmt, value);
  };
  const int n = print(small, sizeof small);
  if (n < 0) return;
  std::string big;
  const char* text = small;
  // snprintf returns the full length even when it cut the output. 127 characters still fit beside
  // the terminator; "%400d" returns 400 and is printed again into 401 bytes.
  if (static_cast<size_t>(n) >= sizeof small) {
    big.resize(static_cast<size_t>(n) + 1);
    print(big.data(), big.size());
    text = big.data();
  }
  // Numbers print as ASCII; widen unit by unit.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

// args is a reference, so the argument taken here is also consumed for vformatWide. Types shorter
// than int arrive promoted, hence they are read as int and then narrowed.
void appendSigned(std::u16string& out, const Spec& spec, char conversion, va_list& args) {
  switch (spec.length) {
    case Length::HH: appendNumber(out, spec, "hh", conversion, static_cast<signed char>(va_arg(args, int))); break;
    case Length::H: appendNumber(out, spec, "h", conversion, static_cast<short>(va_arg(args, int))); break;
    case Length::L: appendNumber(out, spec, "l", conversion, va_arg(args, long)); break;
    case Length::LL: appendNumber(out, spec, "ll", conversion, va_arg(args, long long)); break;
    case Length::J: appendNumber(out, spec, "j", conversion, va_arg(args, intmax_t)); break;
    case Length::Z: appendNumber(out, spec, "z", conversion, va_arg(args, ptrdiff_t)); break;
    case Length::T: appendNumber(out, spec, "t", conversion, va_arg(args, ptrdiff_t)); break;
    default: appendNumber(out, spec, "", conversion, va_arg(args, int)); break;
  }
}

void appendUnsigned(std::u16string& out, const Spec& spec, char conversion, va_list& args) {
  switch (spec.length) {
    case Length::HH: appendNumber(out, spec, "hh", conversion, static_cast<unsigned char>(va_arg(args, unsigned))); break;
    case Length::H: appendNumber(out, spec, "h", conversion, static_cast<unsigned short>(va_arg(args, unsigned))); break;
    case Length::L: appendNumber(out, spec, "l", conversion, va_arg(args, unsigned long)); break;
    case Length::LL: appendNumber(out, spec, "ll", conversion, va_arg(args, unsigned long long)); break;
    case Length::J: appendNumber(out, spec, "j", conversion, va_arg(args, uintmax_t)); break;
    case Length::Z: appendNumber(out, spec, "z", conversion, va_arg(args, size_t)); break;
    // The argument is read as the signed type and converted to the unsigned one of the same size,
    // so -1 prints as the largest size_t.
    case Length::T: appendNumber(out, spec, "t", conversion, static_cast<size_t>(va_arg(args, ptrdiff_t))); break;
    default: appendNumber(out, spec, "", conversion, va_arg(args, unsigned)); break;
  }
}

}  // namespace

std::u16string vformatWide(const char16_t* format, va_list argsIn) {
  std::u16string out;
  if (format == nullptr) return out;
  va_list args;
  // Works on a copy, so the caller's list is not advanced. The null check comes earlier, which
  // leaves no copy to end on that return.
  va_copy(args, argsIn);

  const char16_t* p = format;
  while (*p != u'\0') {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    // Remembers the '%', so that an unfinished or unknown conversion can be copied whole.
    const char16_t* start = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Spec spec;
    // Flags may come in any order and repeat. A leading 0 is taken here and not as part of the
    // width: "%05d" gives the zero flag and width 5.
    for (bool more = true; more;) {
      switch (*p) {
        case u'-': spec.left = true; ++p; break;
        case u'+': spec.plus = true; ++p; break;
        case u' ': spec.space = true; ++p; break;
        case u'#': spec.alt = true; ++p; break;
        case u'0': spec.zero = true; ++p; break;
        default: more = false; break;
      }
    }
    if (*p == u'*') {
      spec.width = va_arg(args, int);
      // As in printf, a negative '*' width means left alignment: -4 becomes width 4 with the left
      // flag. INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
      }
      ++p;
    } else if (isDigit(*p)) {
      spec.width = readNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        spec.precision = va_arg(args, int);
        // A negative '*' precision counts as not given, as in printf.
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        spec.precision = readNumber(p);
      }
    }
    bool narrow = false;  // 'h' on text: the argument is a narrow string or char
    switch (*p) {
      case u'h':
        ++p;
        if (*p == u'h') {
          spec.length = Length::HH;
          ++p;
        } else {
          // The conversion is not known yet, so both are set: numbers look at the length, text at
          // narrow.
          spec.length = Length::H;
          narrow = true;
        }
        break;
      case u'l':
        ++p;
        if (*p == u'l') {
          spec.length = Length::LL;
          ++p;
        } else {
          spec.length = Length::L;
        }
        break;
      case u'w': spec.length = Length::L; ++p; break;
      case u'j': spec.length = Length::J; ++p; break;
      case u'z': spec.length = Length::Z; ++p; break;
      case u't': spec.length = Length::T; ++p; break;
      case u'L': spec.length = Length::BigL; ++p; break;
      default: break;
    }

    const char16_t conversion = *p;
    // Tested before p moves on, so the loop never steps past the terminator.
    if (conversion == u'\0') {
      out.append(start, p);  // an unfinished spec at the end is copied as written
      break;
    }
    ++p;
    switch (conversion) {
      case u'd':
      case u'i':
        appendSigned(out, spec, static_cast<char>(conversion), args);
        break;
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        appendUnsigned(out, spec, static_cast<char>(conversion), args);
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (spec.length == Length::BigL) {
          appendNumber(out, spec, "L", static_cast<char>(conversion), va_arg(args, long double));
        } else {
          // A float is promoted to double when passed, and an 'l' changes nothing here, so "%f"
          // and "%lf" both read a double.
          appendNumber(out, spec, "", static_cast<char>(conversion), va_arg(args, double));
        }
        break;
      case u'p': {
        Spec pointerSpec = spec;
        // C leaves a precision on %p undefined, so it is removed. One given by '*' has already
        // taken its argument.
        pointerSpec.precision = -1;
        appendNumber(out, pointerSpec, "", 'p', va_arg(args, void*));
        break;
      }
      case u'c': {
        const int value = va_arg(args, int);
        char16_t unit;
        if (narrow) {
          unit = static_cast<unsigned char>(value);
        } else {
          unit = static_cast<char16_t>(value);
        }
        appendAligned(out, std::u16string_view(&unit, 1), spec);
        break;
      }
      case u's':
      case u'S': {
        // %S is the other width's string in wide printf: narrow here.
        if (narrow || conversion == u'S') {
          const char* text = va_arg(args, const char*);
          // Converted before it is cut, so the precision counts UTF-16 units and not UTF-8 bytes.
          const std::u16string wide = text ? support::utf8ToUtf16(text) : std::u16string(u"(null)");
          appendAligned(out, limitText(wide, spec.precision), spec);
        } else {
          const char16_t* text = va_arg(args, const char16_t*);
          const std::u16string_view wide = text ? std::u16string_view(text) : std::u16string_view(u"(null)");
          appendAligned(out, limitText(wide, spec.precision), spec);
        }
        break;
      }
      case u'n':
        (void)va_arg(args, void*);
        break;
      default:
        // Copies from the '%' through the unknown letter. That letter takes no argument, though a
        // '*' before it has already taken one.
        out.append(start, p);
        break;
    }
  }
  va_end(args);
  return out;
}

std::u16string formatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = vformatWide(format, args);
  va_end(args);
  return out;
}

}  // namespace base
