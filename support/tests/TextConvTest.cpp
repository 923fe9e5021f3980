/*
 * Tests the UTF-8 and UTF-16 conversions in pairs: the strict functions must refuse malformed text
 * by returning no value, while the lenient ones put U+FFFD in its place. On well-formed text both
 * must give the same answer in either direction.
 */
#include "support/TextConv.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct RoundTrip {
  std::string utf8;
  std::u16string utf16;
};

TEST(TextConv, WellFormedTextRoundTrips) {
  const RoundTrip cases[] = {
      {"", u""},
      {"hello", u"hello"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // needs a surrogate pair
      {"a\0b"s, u"a\0b"s},
  };
  for (const auto& c : cases) {
    const std::string& narrow = c.utf8;
    ASSERT_EQ(support::utf8ToUtf16Strict(narrow), c.utf16) << narrow;
    ASSERT_EQ(support::utf16ToUtf8Strict(c.utf16), narrow);
    ASSERT_EQ(support::utf8ToUtf16(narrow), c.utf16);
    ASSERT_EQ(support::utf16ToUtf8(c.utf16), narrow);
  }
}

TEST(TextConv, MalformedUtf8IsRejectedOrReplaced) {
  const char* bad[] = {
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3",              // truncated
      "\x80",              // lone continuation byte
      "\xFF",
  };
  // None of these holds a NUL, so plain C strings carry them whole.
  for (const char* b : bad) {
    EXPECT_FALSE(support::utf8ToUtf16Strict(b).has_value()) << b;
    const auto lenient = support::utf8ToUtf16(b);
    ASSERT_FALSE(lenient.empty());
    // Only the first unit is compared, which leaves open how many replacements a longer sequence
    // such as E0 80 AF yields.
    EXPECT_EQ(lenient[0], u'\uFFFD');
  }
}

TEST(TextConv, UnpairedSurrogatesAreRejectedOrReplaced) {
  const std::u16string bad[] = {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                                std::u16string{char16_t(0xD800), u'a'}};
  for (const auto& b : bad) {
    EXPECT_FALSE(support::utf16ToUtf8Strict(b).has_value());
    // EF BF BD is U+FFFD in UTF-8; substr drops what follows it, such as the 'a' of the last case.
    EXPECT_EQ(support::utf16ToUtf8(b).substr(0, 3), "\xEF\xBF\xBD");
  }
}

TEST(TextConv, U16Len) {
  EXPECT_EQ(support::u16len(nullptr), 0u);
  EXPECT_EQ(support::u16len(u""), 0u);
  EXPECT_EQ(support::u16len(u"abc"), 3u);
}

}  // namespace
