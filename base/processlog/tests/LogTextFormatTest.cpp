/*
 * Runs the log's printf engine against two kinds of expectation. Where it agrees with the C
 * library, each format and value goes through both and the texts must match, so no expected
 * strings are written down. Where it departs on purpose, tables hold the exact text: missing or
 * mismatched arguments, unknown conversions, prefixes on zero, wide strings and unusual radixes.
 * Integer cases that belong to the tables are skipped in the comparison loop.
 */
#include "base/processlog/LogTextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/processlog/LineBuffer.h"

namespace {

// The vector supplies both pointer and count, so an empty list reaches the engine as a call
// without arguments, which copies the format unchanged.
std::string run(const char* format, std::vector<LogArg> args) {
  LineBuffer out;
  formatLogText(out, format, args.data(), args.size());
  return std::string(out.data(), out.length());
}

// The value passes through C varargs, so T must suit the conversion in the format. The longest
// text here, 1e300 under "%.9f", takes 311 characters and fits the buffer uncut.
template <class T>
std::string libc(const char* format, T value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

LogArg narrow(const char* s) { return LogArg::fromString(s); }

}  // namespace

// Where the engine and the C library agree, the C library is the reference.
TEST(BaseProcessLogTextFormatTest, IntegerConversionsMatchTheCLibrary) {
  const char* formats[] = {"%d",   "%5d",  "%-5d", "%05d", "%+d",   "% d",  "%+5d", "%-+6d|", "%.3d", "%8.3d",
                           "%-8.3d|", "%i", "%u",   "%8u",  "%o",   "%#o",  "%x",    "%#x",  "%X",
                           "%08x", "%#10x", "%-#10x|", "%.6x", "%+u", "% u", "%hd", "%ld", "%Ld", "%020d"};
  const int64_t values[] = {0, 1, 5, -1, -42, 255, 4660, 8, 123456789, -2147483647 - 1, 2147483647};
  for (const char* f : formats) {
    for (int64_t v : values) {
      // The first of these letters is taken as the conversion, so each format in the list must
      // hold a single conversion with none of them before it.
      const bool isSigned = f[std::string(f).find_first_of("diuoxX")] == 'd' ||
                            f[std::string(f).find_first_of("diuoxX")] == 'i';
      // The engine keeps the # prefix for 0, writes "0x" under %#X and pads
      // with zeros under a precision: those forms are in the table below.
      const std::string fs(f);
      if (v == 0 && fs.find('#') != std::string::npos) continue;
      if (v == 0 && fs.find(".") != std::string::npos) continue;
      // C drops the 0 flag once an integer has a precision: "%05.3d" of 7 gives "  007" there and
      // "00007" here.
      if (fs.find('.') != std::string::npos && fs.find('0') == 1) continue;
      std::string expected;
      const std::string cFormat = [&] {
        std::string s = fs;
        const size_t at = s.find_first_of("hlL");
        // The C library would obey the letter: "%hd" cuts 123456789 to -13035, and "%ld" would
        // read a long where an int is passed. Both sides therefore compare as plain "%d".
        if (at != std::string::npos && at + 1 < s.size()) s.erase(at, 1);  // engine skips the length letter
        return s;
      }();
      if (isSigned)
        expected = libc(cFormat.c_str(), static_cast<int>(v));
      else
        expected = libc(cFormat.c_str(), static_cast<unsigned>(static_cast<uint32_t>(v)));
      // The argument's kind decides how it widens to 64 bits. An int32 of -1 under "%u" would
      // print 18446744073709551615, so unsigned conversions get a uint32 to match C's 4294967295.
      const LogArg arg = isSigned ? LogArg::fromInt32(static_cast<int32_t>(v))
                                  : LogArg::fromUInt32(static_cast<uint32_t>(v));
      EXPECT_EQ(run(f, {arg}), expected) << f << " with " << v;
    }
  }
}

// The values reach rounding and sign edges: 2.5 under "%.0f" is a tie, -0.000123 under "%.1f"
// keeps its minus as "-0.0", and 1e300 has 301 digits before the point.
TEST(BaseProcessLogTextFormatTest, FloatingPointMatchesTheCLibrary) {
  const char* formats[] = {"%f", "%.1f", "%.0f", "%#.0f", "%10.3f", "%-10.2f|", "%+f", "% f", "%010.2f", "%.9f"};
  const double values[] = {0.0, 50.0, -1.5, 3.14159265358979, 1e10, -0.000123, 2.5, 1e300};
  for (const char* f : formats)
    for (double v : values) EXPECT_EQ(run(f, {LogArg::fromDouble(v)}), libc(f, v)) << f << " with " << v;
}

TEST(BaseProcessLogTextFormatTest, StringsAndCharactersMatchTheCLibrary) {
  // The trailing bar in the left-justified formats makes the padding visible in a failure message.
  const char* formats[] = {"%s", "%10s", "%-10s|", "%.2s", "%8.3s", "%-8.3s|", "%.0s", "%.20s"};
  for (const char* f : formats) EXPECT_EQ(run(f, {narrow("abcd")}), libc(f, "abcd")) << f;
  const char* cformats[] = {"%c", "%3c", "%-3c|"};
  for (const char* f : cformats) EXPECT_EQ(run(f, {LogArg::fromInt32('Q')}), libc(f, 'Q')) << f;
  EXPECT_EQ(run("%c", {LogArg::fromInt32(0x141)}), "A");  // the low byte
}

// An unknown conversion drops its width and uses up no argument, so in "%5q|%d" the 1 still goes
// to "%d". "%lld" follows the same rule: the second l is the unknown letter, and the d after it is
// plain text. "%p" fills to eight digits only when no width is given.
TEST(BaseProcessLogTextFormatTest, TheEnginesOwnForms) {
  const struct {
    const char* format;
    std::vector<LogArg> args;
    const char* expected;
  } cases[] = {
      {"50%", {}, "50%"},                       // no arguments: copied unchanged
      {"%d %s", {}, "%d %s"},
      {"%5d", {LogArg::fromInt32(-42)}, "  -42"},
      {"%-5d|", {LogArg::fromInt32(-42)}, "-42  |"},
      {"%05d", {LogArg::fromInt32(-42)}, "-0042"},
      {"%+d", {LogArg::fromInt32(5)}, "+5"},
      {"%#x", {LogArg::fromInt32(255)}, "0xff"},
      {"%#X", {LogArg::fromInt32(255)}, "0xFF"},  // lower-case x even with upper-case digits
      {"%#o", {LogArg::fromInt32(8)}, "010"},
      {"%p", {LogArg::fromInt32(4660)}, "00001234"},
      {"%10p", {LogArg::fromInt32(4660)}, "      1234"},
      {"%#x", {LogArg::fromInt32(0)}, "0x0"},      // the prefix stays for 0
      {"%.0d", {LogArg::fromInt32(0)}, "0"},       // a 0 still shows its digit
      {"%05.3d", {LogArg::fromInt32(7)}, "00007"}, // zero padding holds under a precision
      {"%d", {LogArg::fromUInt32(0xFFFFFFFFu)}, "4294967295"},
      {"%d", {LogArg::fromInt32(-1)}, "-1"},
      {"%u", {LogArg::fromInt32(-1)}, "18446744073709551615"},  // the full 64-bit value
      {"%%", {LogArg::fromInt32(1)}, "%"},
      {"%q", {LogArg::fromInt32(1)}, "%q"},
      {"%5q|%d", {LogArg::fromInt32(1)}, "%q|1"},
      {"end%", {LogArg::fromInt32(1)}, "end%"},
      {"%*d", {LogArg::fromInt32(1)}, "%*d"},
      {"%d %d %d", {LogArg::fromInt32(1)}, "1 0 0"},  // none left: 0
      {"%s", {LogArg::fromInt32(3)}, "<NULL>"},        // not a string
      {"%s", {narrow(nullptr)}, "<NULL>"},
      {"%d %s", {LogArg::fromInt32(3)}, "3 <NULL>"},
      {"%f", {LogArg::fromInt32(50)}, "50.000000"},   // an integer is taken by its value
      {"%.1f", {LogArg::fromDouble(50)}, "50.0"},
      {"%f %f", {LogArg::fromDouble(1)}, "1.000000 0.000000"},
      {"%lld", {LogArg::fromInt32(1)}, "%ld"},  // one length letter only
      {"%x", {LogArg::fromString(nullptr)}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.format, c.args), c.expected) << c.format;
}

TEST(BaseProcessLogTextFormatTest, WideStrings) {
  EXPECT_EQ(run("[%s]", {LogArg::fromWideString(u"Grüße")}), "[Grüße]");
  EXPECT_EQ(run("[%.3s]", {LogArg::fromWideString(u"wide")}), "[wid]");
  EXPECT_EQ(run("[%s]", {LogArg::fromWideString(u"")}), "[<NULL>]");
  EXPECT_EQ(run("[%s]", {LogArg::fromWideString(nullptr)}), "[<NULL>]");
  // A high surrogate must be followed by a low one. Here 'b' follows, and the whole string is
  // dropped, the valid 'a' included, leaving nothing rather than "<NULL>".
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(run("[%s]", {LogArg::fromWideString(unpaired)}), "[]");
}

// A width or precision of -1 stands for "not given". Left-justifying overrides zero padding, and a
// bad radix suppresses even the padding to width 8. In the last case precision 3 makes "007", the
// space flag adds one blank, and two more fill the width of 6.
TEST(BaseProcessLogTextFormatTest, FormatLogIntegerRadixes) {
  const struct {
    uint64_t value;
    int radix, width, precision;
    unsigned flags;
    const char* expected;
  } cases[] = {
      {35, 36, -1, -1, 0, "z"},
      {35, 36, -1, -1, kFmtUpper, "Z"},
      {5, 2, 8, -1, kFmtZero, "00000101"},
      {5, 2, 8, -1, kFmtZero | kFmtLeft, "101     "},
      {5, 1, 8, -1, 0, ""},  // radix outside 2-36 writes nothing
      {5, 37, 8, -1, 0, ""},
      {static_cast<uint64_t>(INT64_MIN), 10, -1, -1, kFmtSigned, "-9223372036854775808"},
      {7, 10, 6, 3, kFmtSigned | kFmtSpace, "   007"},
  };
  for (const auto& c : cases) {
    // A new buffer for each case, because the function appends to what is already there.
    LineBuffer out;
    formatLogInteger(out, c.value, c.radix, c.width, c.precision, c.flags);
    EXPECT_EQ(std::string(out.data(), out.length()), c.expected) << c.value << " radix " << c.radix;
  }
}
