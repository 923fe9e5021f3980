// The viewer's printf engine. It differs from the C library where the
// viewer's lines always have: one length letter only ("%lld" is "%l" then
// "d"), "%p" zero-padded to 8 digits, an unknown conversion written as it
// stands, and missing arguments printed as 0 or "<NULL>".
#include <cstdint>
#include <cstring>
#include <string>

#include "apps/docviewer/log/ViewerLog.h"
#include "support/TextConv.h"

namespace docviewer {

namespace {

enum : unsigned {
  kLeft = 1u << 0,
  kZero = 1u << 1,
  kSigned = 1u << 2,
  kPlus = 1u << 3,
  kSpace = 1u << 4,
  kAlternate = 1u << 5,
  kUpper = 1u << 6,
};

// Widths and precisions are program text, but their digits must not
// overflow: larger values read as this.
constexpr int kMaxField = 1 << 20;

// Digits past the limit are still consumed but no longer added: 99999999 stops growing at 9999999
// and is returned as 1048576.
int readNumber(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    if (n < kMaxField) n = n * 10 + (*p - '0');
    ++p;
  }
  return n > kMaxField ? kMaxField : n;
}

void appendPadded(LogLineBuffer& out, const char* text, size_t len, int width, bool left) {
  const size_t pad = width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
  if (!left) out.appendRepeated(' ', pad);
  out.append(text, len);
  if (left) out.appendRepeated(' ', pad);
}

// The number writer: bases 2 to 36.
void appendNumber(LogLineBuffer& out, uint64_t value, unsigned radix, int width, int precision, unsigned flags) {
  if (radix < 2 || radix > 36) return;
  // '-' wins over '0', since zeros filled in on the right would change the number.
  if (flags & kLeft) flags &= ~kZero;
  const char* digits =
      (flags & kUpper) ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  char sign = 0;
  if (flags & kSigned) {
    if (static_cast<int64_t>(value) < 0) {
      sign = '-';
      // Negated as unsigned, so the smallest 64-bit value also gets its magnitude,
      // 9223372036854775808, without overflow.
      value = 0 - value;
    } else if (flags & kPlus) {
      sign = '+';
    } else if (flags & kSpace) {
      sign = ' ';
    }
  }
  const char* prefix = "";
  if (flags & kAlternate) prefix = radix == 8 ? "0" : radix == 16 ? "0x" : "";

  // Room for 64 binary digits, the longest case. Digits come out lowest first, and the do loop
  // gives 0 its one digit.
  char reversed[66];
  size_t count = 0;
  do {
    reversed[count++] = digits[value % radix];
    value /= radix;
  } while (value != 0);
  // Precision sets a least count of digits, width a least count of characters with sign and prefix
  // included. For "%8.4x" and 42 the digits are 2a, zeros is 2, body 4 and fill 4, which gives
  // four blanks and 002a.
  const size_t zeros = precision > 0 && static_cast<size_t>(precision) > count ? precision - count : 0;
  const size_t body = (sign ? 1 : 0) + std::strlen(prefix) + zeros + count;
  const size_t fill = width > 0 && static_cast<size_t>(width) > body ? width - body : 0;

  // Blanks go before the sign, fill zeros after sign and prefix: "%08d" prints -42 as -0000042.
  if (!(flags & (kLeft | kZero))) out.appendRepeated(' ', fill);
  if (sign) out.append(&sign, 1);
  out.append(prefix, std::strlen(prefix));
  if (flags & kZero) out.appendRepeated('0', fill);
  out.appendRepeated('0', zeros);
  char ordered[66];
  for (size_t i = 0; i < count; ++i) ordered[i] = reversed[count - 1 - i];
  out.append(ordered, count);
  if (flags & kLeft) out.appendRepeated(' ', fill);
}

void appendString(LogLineBuffer& out, const LogArg* arg, int width, int precision, bool left) {
  static const char kNull[] = "<NULL>";
  const char* text = kNull;
  // Declared outside the branch because text may point into it until the padding is done.
  std::string converted;
  // A missing argument, a null pointer, an argument that is no string and a wide string of length
  // 0 all keep the null text.
  if (arg && arg->value != 0) {
    if (arg->kind == LogArg::kNarrowString) {
      text = reinterpret_cast<const char*>(static_cast<uintptr_t>(arg->value));
    } else if (arg->kind == LogArg::kWideString) {
      const auto* wide = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(arg->value));
      if (*wide) {
        converted = support::utf16ToUtf8(std::u16string_view(wide, support::u16len(wide)));
        text = converted.c_str();
      }
    }
  }
  // With a precision, at most that many bytes are looked at, so a narrow string needs no
  // terminator within them. The limit cuts the null text too.
  const size_t len = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
  appendPadded(out, text, len, width, left);
}

}  // namespace

void FormatLogText(LogLineBuffer& out, const char* format, const LogArg* args, size_t count) {
  if (!format) return;
  size_t next = 0;
  // Arguments are used up strictly from left to right; past the last one, null tells the
  // conversion to print its default.
  auto take = [&]() -> const LogArg* { return args && next < count ? &args[next++] : nullptr; };

  const char* p = format;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      out.append(p, std::strlen(p));
      break;
    }
    out.append(p, static_cast<size_t>(percent - p));
    p = percent + 1;

    unsigned flags = 0;
    for (;; ++p) {
      if (*p == '-')
        flags |= kLeft;
      else if (*p == '+')
        flags |= kPlus;
      else if (*p == ' ')
        flags |= kSpace;
      else if (*p == '#')
        flags |= kAlternate;
      else if (*p == '0')
        flags |= kZero;
      else
        break;
    }
    if (*p == '\0') {
      out.append("%", 1);
      break;
    }
    int width = -1;
    // Only digits are read: "%*d" takes '*' as the conversion, uses no argument and prints as it
    // stands.
    if (*p >= '0' && *p <= '9') width = readNumber(p);
    int precision = -1;
    if (*p == '.') {
      ++p;
      // A lone dot reads as precision 0, so "%.s" prints nothing.
      precision = readNumber(p);
    }
    // The letter is skipped without effect; the number conversions work on the argument's whole
    // value.
    if (*p == 'h' || *p == 'l' || *p == 'L') ++p;
    const char conversion = *p;
    if (conversion == '\0') {
      out.append("%", 1);
      break;
    }
    ++p;
    const bool left = (flags & kLeft) != 0;
    switch (conversion) {
      case 'd':
      case 'i': {
        const LogArg* a = take();
        appendNumber(out, a ? a->value : 0, 10, width, precision, flags | kSigned);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const LogArg* a = take();
        const unsigned radix = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
        // kSigned is not set here, so '+' and ' ' have no effect on these conversions.
        appendNumber(out, a ? a->value : 0, radix, width, precision, flags | (conversion == 'X' ? kUpper : 0u));
        break;
      }
      case 'p': {
        const LogArg* a = take();
        // A given width replaces both the default of 8 and its zeros: 0x1234 prints as 00001234
        // with "%p", but as two blanks and 1234 with "%6p".
        if (width < 0) {
          width = 8;
          flags |= kZero;
        }
        appendNumber(out, a ? a->value : 0, 16, width, precision, flags);
        break;
      }
      case 'c': {
        const LogArg* a = take();
        const char c = static_cast<char>(a ? (a->value & 0xFF) : 0);
        appendPadded(out, &c, 1, width, left);
        break;
      }
      case 's': appendString(out, take(), width, precision, left); break;
      case '%': out.append("%", 1); break;
      default: {
        // Flags, width and precision are dropped and no argument is used: "%5y" prints %y.
        const char text[2] = {'%', conversion};
        out.append(text, 2);
        break;
      }
    }
  }
}

}  // namespace docviewer
