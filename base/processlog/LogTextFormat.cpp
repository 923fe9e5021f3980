/*
 * Expands a printf-like format with typed arguments into a LineBuffer. The main loop copies plain
 * text up to the next percent sign, reads flags, width and precision, and passes the next argument
 * to the formatter for its conversion letter. The integer and string paths do their own padding,
 * while doubles go through snprintf. A width or precision of -1 means that the format gave none.
 */
#include "base/processlog/LogTextFormat.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/processlog/LineBuffer.h"
#include "support/TextConv.h"

namespace {

// Widths and precisions beyond this are read as this (a format is program
// text, but its digits must not overflow).
constexpr int kMaxFieldDigitsValue = 1 << 20;

int readNumber(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits past the limit are still consumed, so that they don't end up as text. The largest
    // value multiplied is 1048575, and 10485759 fits an int.
    if (n < kMaxFieldDigitsValue) n = n * 10 + (*p - '0');
    ++p;
  }
  return n > kMaxFieldDigitsValue ? kMaxFieldDigitsValue : n;
}

void appendPadded(LineBuffer& out, const char* text, size_t len, int width, bool left) {
  // The test for a positive width comes before the cast, which would turn -1 into a huge number.
  // Width 5 with 3 bytes of text gives 2 spaces.
  const size_t pad = width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
  if (!left) out.appendRepeated(' ', pad);
  out.append(text, len);
  if (left) out.appendRepeated(' ', pad);
}

double argumentAsDouble(const LogArg* arg) {
  if (!arg) return 0.0;
  if (arg->kind == LogArg::kDouble) {
    double d;
    std::memcpy(&d, &arg->value, sizeof d);
    return d;
  }
  if (arg->kind == LogArg::kInteger) return static_cast<double>(static_cast<int64_t>(arg->value));
  return 0.0;
}

void formatDouble(LineBuffer& out, double value, unsigned flags, int width, int precision) {
  char fmt[32];
  char* s = fmt;
  *s++ = '%';
  if (flags & kFmtLeft) *s++ = '-';
  if (flags & kFmtPlus) *s++ = '+';
  if (flags & kFmtSpace) *s++ = ' ';
  if (flags & kFmtPrefix) *s++ = '#';
  if (flags & kFmtZero) *s++ = '0';
  // The pieces form a format of their own: the plus flag, width 8 and precision 2 give "%+8.2f".
  // With both numbers capped at seven digits, even all five flags fit in the 32 bytes.
  std::snprintf(s, fmt + sizeof fmt - s, "%d.%df", width, precision < 0 ? 6 : precision);
  char small[512];
  const int n = std::snprintf(small, sizeof small, fmt, value);
  if (n < 0) return;
  // snprintf returns the full length even when it had to cut the text, so a longer result is
  // formatted again at its exact size.
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, value);
  out.append(big.data(), static_cast<size_t>(n));
}

void formatString(LineBuffer& out, const LogArg* arg, int width, int precision, bool left) {
  static const char kNull[] = "<NULL>";
  const char* text = nullptr;
  // Declared out here because `text` may point into it until the text is appended.
  std::string converted;
  if (arg && arg->kind == LogArg::kNarrowString && arg->value) {
    text = reinterpret_cast<const char*>(static_cast<uintptr_t>(arg->value));
  } else if (arg && arg->kind == LogArg::kWideString && arg->value) {
    const auto* wide = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(arg->value));
    if (*wide) {
      // A wide string that is not well-formed UTF-16 gives an empty text.
      auto utf8 = support::utf16ToUtf8Strict(std::u16string_view(wide, support::u16len(wide)));
      converted = utf8 ? std::move(*utf8) : std::string();
      text = converted.c_str();
    }
  }
  if (!text) text = kNull;
  // Precision counts bytes, and strnlen reads no further than that, so a narrow string with a
  // precision needs no terminator within those bytes.
  const size_t len = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
  appendPadded(out, text, len, width, left);
}

}  // namespace

void formatLogInteger(LineBuffer& out, uint64_t value, int radix, int width, int precision, unsigned flags) {
  const char* digits = (flags & kFmtUpper) ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           : "0123456789abcdefghijklmnopqrstuvwxyz";
  if (flags & kFmtLeft) flags &= ~kFmtZero;
  if (radix < 2 || radix > 36) return;

  char sign = 0;
  if (flags & kFmtSigned) {
    if (static_cast<int64_t>(value) < 0) {
      sign = '-';
      // Unsigned negation also gives the right magnitude for the smallest 64-bit integer, which
      // has no positive signed counterpart.
      value = 0 - value;
    } else if (flags & kFmtPlus) {
      sign = '+';
    } else if (flags & kFmtSpace) {
      sign = ' ';
    }
    if (sign) --width;
  }
  if (flags & kFmtPrefix) {
    if (radix == 16)
      width -= 2;
    else if (radix == 8)
      width -= 1;
  }

  char tmp[66];
  int count = 0;
  if (value == 0) {
    tmp[count++] = '0';
  } else {
    while (value != 0) {
      tmp[count++] = digits[value % static_cast<unsigned>(radix)];
      value /= static_cast<unsigned>(radix);
    }
  }
  // From here on precision is the number of digits to print and width is the padding left over.
  // For 42 with a plus sign and width 6, the sign leaves 5 and the digits leave 3.
  if (count > precision) precision = count;
  width -= precision;

  // Spaces go before the sign and zeros after it: that example gives "   +42", or "+00042" with
  // the zero flag.
  if (!(flags & (kFmtZero | kFmtLeft)) && width > 0) {
    out.appendRepeated(' ', static_cast<size_t>(width));
    width = 0;
  }
  if (sign) out.append(&sign, 1);
  if (flags & kFmtPrefix) {
    if (radix == 8)
      out.append("0", 1);
    else if (radix == 16)
      out.append("0x", 2);
  }
  if (!(flags & kFmtLeft) && width > 0) {
    out.appendRepeated((flags & kFmtZero) ? '0' : ' ', static_cast<size_t>(width));
    width = 0;
  }
  if (precision > count) out.appendRepeated('0', static_cast<size_t>(precision - count));
  char ordered[66];
  for (int i = 0; i < count; ++i) ordered[i] = tmp[count - 1 - i];
  out.append(ordered, static_cast<size_t>(count));
  if (width > 0) out.appendRepeated(' ', static_cast<size_t>(width));
}

void formatLogText(LineBuffer& out, const char* format, const LogArg* args, size_t count) {
  if (!format) return;
  // Without arguments the format is plain text, so even "%%" keeps both its signs.
  if (!args || count == 0) {
    out.append(format);
    return;
  }
  size_t next = 0;
  // When the arguments run out, a conversion gets null: numbers then print as zero and strings as
  // <NULL>. Surplus arguments are ignored.
  auto take = [&]() -> const LogArg* { return next < count ? &args[next++] : nullptr; };

  const char* p = format;
  while (*p) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<size_t>(percent - p));
    p = percent + 1;

    unsigned flags = 0;
    // Leading zeros are taken as flags, so "%08d" gives the zero flag and width 8.
    for (;; ++p) {
      if (*p == '-') flags |= kFmtLeft;
      else if (*p == '+') flags |= kFmtPlus;
      else if (*p == ' ') flags |= kFmtSpace;
      else if (*p == '#') flags |= kFmtPrefix;
      else if (*p == '0') flags |= kFmtZero;
      else break;
    }
    int width = -1;
    if (*p >= '0' && *p <= '9') width = readNumber(p);
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = readNumber(p);
    }
    if (*p == 'h' || *p == 'l' || *p == 'L') ++p;

    const char conv = *p;
    if (conv == '\0') {
      out.append("%", 1);
      break;
    }
    ++p;
    const bool left = (flags & kFmtLeft) != 0;
    switch (conv) {
      case 'd':
      case 'i': {
        const LogArg* a = take();
        formatLogInteger(out, a ? a->value : 0, 10, width, precision, flags | kFmtSigned);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const LogArg* a = take();
        const int radix = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
        formatLogInteger(out, a ? a->value : 0, radix, width, precision, flags | (conv == 'X' ? kFmtUpper : 0u));
        break;
      }
      case 'p': {
        const LogArg* a = take();
        // Without a width, a pointer is filled with zeros to 8 digits: 0x1234 prints as 00001234.
        // Longer values are not cut.
        if (width < 0) {
          width = 8;
          flags |= kFmtZero;
        }
        formatLogInteger(out, a ? a->value : 0, 16, width, precision, flags);
        break;
      }
      case 'f': {
        const LogArg* a = take();
        formatDouble(out, argumentAsDouble(a), flags, width < 0 ? 0 : width, precision);
        break;
      }
      case 'c': {
        const LogArg* a = take();
        const char c = static_cast<char>(a ? (a->value & 0xFF) : 0);
        appendPadded(out, &c, 1, width, left);
        break;
      }
      case 's':
        formatString(out, take(), width, precision, left);
        break;
      case '%':
        out.append("%", 1);
        break;
      // An unknown letter is written back behind a percent sign, without its flags and numbers,
      // and uses up no argument: "%5q" gives "%q".
      default: {
        const char text[2] = {'%', conv};
        out.append(text, 2);
        break;
      }
    }
  }
}
