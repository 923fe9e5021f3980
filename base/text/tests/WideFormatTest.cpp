/*
 * Holds formatWide to two kinds of expectation. Numeric conversions must equal what swprintf
 * prints for the same format and arguments, so those tests state no results of their own. Text,
 * malformed formats and long output are checked against values written out here, since the
 * library's wide strings are wchar_t and not char16_t.
 */
#include "base/text/WideFormat.h"

#include "support/TextConv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// The C library's wide printf (32-bit wchar_t here) is the reference for every
// numeric conversion: our output must be the same text in UTF-16.
template <typename... Args>
std::u16string reference(const wchar_t* format, Args... args) {
  wchar_t buf[512];
  // swprintf returns a negative number when the text does not fit, so an overlong case fails the
  // check below instead of being compared cut.
  const int n = std::swprintf(buf, 512, format, args...);
  EXPECT_GE(n, 0);
  std::u16string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(buf[i]));
  return out;
}

// Pastes u and L before one literal, so both sides get the same format. The arguments are
// evaluated twice and must have no side effects.
#define EXPECT_SAME_AS_LIBC(fmt, ...) \
  EXPECT_EQ(base::formatWide(u##fmt, __VA_ARGS__), reference(L##fmt, __VA_ARGS__)) << fmt

TEST(WideFormat, NumbersPrintAsTheCLibraryPrintsThem) {
  EXPECT_SAME_AS_LIBC("%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -7, 3, 3, -3, 9, 9);
  EXPECT_SAME_AS_LIBC("%u %o %x %X %#x %#o", 4000000000u, 8u, 255u, 255u, 255u, 8u);
  EXPECT_SAME_AS_LIBC("%lld %llu %llx", static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX),
                      0x123456789abcdefull);
  EXPECT_SAME_AS_LIBC("%ld %lu %zu %zd %jd", -5L, 5UL, static_cast<size_t>(77), static_cast<ptrdiff_t>(-77),
                      static_cast<intmax_t>(-1));
  // With a 16-bit short and an 8-bit char, 70000 becomes 4464 and 300 becomes 44.
  EXPECT_SAME_AS_LIBC("%hd %hu %hhd %hhu", 70000, 70000, 300, 300);  // truncated to short/char
  EXPECT_SAME_AS_LIBC("%f %.2f %10.3f %-10.1f| %e %E %g %G", 3.14159, 2.5, -1.0, 0.25, 12345.678, 0.001, 1e20,
                      1e-5);
  EXPECT_SAME_AS_LIBC("%a %Lf", 1.0, 2.5L);
  EXPECT_SAME_AS_LIBC("%*d|%-*d|%.*f|%*.*f", 6, 1, 6, 2, 3, 1.0, 8, 2, 3.14159);
  EXPECT_SAME_AS_LIBC("%*d|", -4, 7);  // negative width: left aligned
  EXPECT_SAME_AS_LIBC("%.3d %.0d|", 7, 0);
  int anchor = 0;
  EXPECT_SAME_AS_LIBC("%p", static_cast<void*>(&anchor));
}

TEST(WideFormat, TextArgumentsFollowTheWidePrintfRules) {
  struct Case {
    std::u16string got;
    std::u16string want;
  };
  // Eight units: five for "wide ", one for the next character and two for the last. A precision of
  // 7 therefore ends inside the pair and must give six.
  const char16_t wide[] = u"wide \u4E2D\U0001F600";
  const Case cases[] = {
      {base::formatWide(u"[%s]", u"abc"), u"[abc]"},
      {base::formatWide(u"[%ls|%ws]", u"x", u"y"), u"[x|y]"},
      {base::formatWide(u"[%hs]", "caf\xC3\xA9"), u"[caf\u00E9]"},  // UTF-8 in, UTF-16 out
      {base::formatWide(u"[%S]", "narrow"), u"[narrow]"},
      {base::formatWide(u"[%s]", wide), u"[wide \u4E2D\U0001F600]"},
      {base::formatWide(u"[%6s][%-6s]", u"ab", u"ab"), u"[    ab][ab    ]"},
      {base::formatWide(u"[%.2s][%.1hs]", u"abcdef", "xyz"), u"[ab][x]"},
      // A precision never leaves half of a surrogate pair behind.
      {base::formatWide(u"[%.7s]", wide), u"[wide \u4E2D]"},
      {base::formatWide(u"[%s][%hs]", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"[(null)][(null)]"},
      {base::formatWide(u"[%c%c][%hc][%3c]", u'\u4E2D', u'a', 'n', u'z'), u"[\u4E2Da][n][  z]"},
      {base::formatWide(u"100%% %s", u"done"), u"100% done"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << support::utf16ToUtf8(c.want);
}

TEST(WideFormat, MalformedFormatsNeverCrashAndKeepTheirText) {
  EXPECT_EQ(base::formatWide(nullptr), u"");
  EXPECT_EQ(base::formatWide(u""), u"");
  EXPECT_EQ(base::formatWide(u"plain"), u"plain");
  EXPECT_EQ(base::formatWide(u"end %"), u"end %");
  EXPECT_EQ(base::formatWide(u"end %-5l"), u"end %-5l");
  EXPECT_EQ(base::formatWide(u"%y then %d", 5), u"%y then 5");  // unknown conversion copied, no argument taken
  int written = -1;
  EXPECT_EQ(base::formatWide(u"a%nb%d", &written, 3), u"ab3");  // %n is refused but keeps the arguments in step
  EXPECT_EQ(written, -1);
}

TEST(WideFormat, LongOutputIsNotCut) {
  const std::u16string big(3000, u'q');
  EXPECT_EQ(base::formatWide(u"%s%s", big.c_str(), u"!"), big + u"!");
  // Longer than the 128-byte buffer in appendNumber, so this takes its second, larger print.
  EXPECT_EQ(base::formatWide(u"%400d", 1).size(), 400u);
}

}  // namespace
