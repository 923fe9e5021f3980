/*
 * Tests the string class: where it stores its text, and how it slices, searches, replaces,
 * compares, lower-cases and formats. Many results are compared as a std::u16string built from the
 * null-terminated data, which checks length and contents together. Long texts come from a
 * repeating alphabet, so a misplaced piece shows. Many sizes lie close to 62 and 63, where storage
 * or formatting changes its behaviour.
 */
#include "ui/toolkit/core/UIString.h"

#include <gtest/gtest.h>

#include <string>

using UiLib::CUIString;

namespace {

// Unit i is first + i % 26: by default units(62) ends in 'j', since 61 % 26 is 9.
std::u16string units(int n, char16_t first = u'a') {
  std::u16string text;
  for (int i = 0; i < n; ++i) text += static_cast<char16_t>(first + i % 26);
  return text;
}

}  // namespace

// Up to 62 units the text stays in the string; from 63 on it moves to the
// heap, and a short text brings it back.
TEST(UiString, ShortTextsStayInlineAndLongOnesMoveToTheHeap) {
  CUIString s(units(62).c_str());
  EXPECT_TRUE(s.IsInline());
  EXPECT_EQ(s.GetLength(), 62);
  s += u'!';
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ(std::u16string(s.GetData()), units(62) + u"!");
  const char16_t* block = s.GetData();
  // 63 is only an upper limit: the source ends after 50 units, so the copy must stop there, and
  // the result fits inline again.
  s.AssignN(units(50).c_str(), 63);  // stops at the text's end
  EXPECT_TRUE(s.IsInline());
  s = units(100).c_str();
  block = s.GetData();
  s.Assign(units(70).c_str());  // a block of 100 units holds 70: kept
  EXPECT_EQ(s.GetData(), block);
  EXPECT_EQ(std::u16string(s.GetData()), units(70));
  s.Assign(u"ten units!");
  EXPECT_TRUE(s.IsInline());
  s.Assign(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(s.IsInline());
  s.AssignN(nullptr, 5);
  EXPECT_TRUE(s.IsEmpty());
  CUIString fromLength(u"abcdef", 3);
  EXPECT_EQ(fromLength, u"abc");

  // Appends that cross the limit, and texts taken from the string itself.
  CUIString grow(units(62).substr(0, 40).c_str());
  grow.Append(units(62).substr(40).c_str());
  EXPECT_TRUE(grow.IsInline());
  // The source is the string's own inline buffer, which this append outgrows: 62 + 62 = 124 units.
  // The old text must stay readable until it has been copied.
  grow.Append(grow.GetData());
  EXPECT_FALSE(grow.IsInline());
  EXPECT_EQ(std::u16string(grow.GetData()), units(62) + units(62));
  // Offset 100 of 124 leaves 24 units to append, giving 148.
  grow.Append(grow.GetData() + 100);
  EXPECT_EQ(grow.GetLength(), 148);
  // The ten units cross the seam at 124: four end the old text, and six start the appended tail,
  // which repeats it from 100 on, or 38 in the second copy of 62. Source and destination are the
  // same string.
  grow.AssignN(grow.GetData() + 120, 10);
  EXPECT_EQ(std::u16string(grow.GetData()), (units(62) + units(62)).substr(120, 4) + units(62).substr(38, 6));
  CUIString copy(grow);
  EXPECT_EQ(copy, grow.GetData());
  copy = copy;
  EXPECT_EQ(copy, grow.GetData());
  EXPECT_EQ(std::u16string((CUIString(u"ab") + u"cd" + CUIString(u"ef") + u'g').GetData()), u"abcdefg");
}

TEST(UiString, SlicesAndSearchesKeepToTheText) {
  const CUIString s(u"hello\\world\\x");
  const int length = s.GetLength();
  struct Slice {
    CUIString result;
    const char16_t* expected;
  };
  const Slice slices[] = {
      {s.Left(5), u"hello"},   {s.Left(-1), u""},        {s.Left(99), u"hello\\world\\x"},
      {s.Mid(6, 5), u"world"}, {s.Mid(6), u"world\\x"},  {s.Mid(6, 99), u"world\\x"},
      {s.Mid(length, 1), u""}, {s.Mid(length + 1), u""}, {s.Mid(-1, 3), u""},
      {s.Mid(3, 0), u""},      {s.Right(1), u"x"},       {s.Right(99), u"hello\\world\\x"},
      {s.Right(-1), u""},      {s.Right(0), u""},
  };
  for (const Slice& slice : slices) EXPECT_EQ(std::u16string(slice.result.GetData()), slice.expected);

  struct Search {
    const char16_t* sub;
    int start;
    int expected;
  };
  // The text has 13 units, with backslashes at 5 and 11. A start at the length or outside the text
  // finds nothing, while an empty search text is found at the start position itself.
  const Search searches[] = {
      {u"o", 0, 4}, {u"o", 5, 7},   {u"x", length, -1}, {u"x", length + 1, -1}, {u"x", -1, -1},
      {u"", 3, 3},  {u"zz", 0, -1}, {nullptr, 0, -1},   {u"\\x", 0, 11},
  };
  for (const Search& search : searches) EXPECT_EQ(s.Find(search.sub, search.start), search.expected);
  EXPECT_EQ(CUIString(u"a,b").Find(u','), 1);
  EXPECT_EQ(CUIString(u"ab").Find(u','), -1);
  EXPECT_EQ(s.ReverseFindBackslash(), 11);
  EXPECT_EQ(CUIString(u"none").ReverseFindBackslash(), -1);
}

TEST(UiString, ReplaceCompareAndLowerCase) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    int count;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"aaa", u"a", u"aa", 3, u"aaaaaa"},  // searching goes on after each replacement
      {u"abcabc", u"bc", u"", 2, u"aa"},   {u"abc", u"", u"x", 0, u"abc"},
      {u"abc", u"d", u"x", 0, u"abc"},     {u"abab", u"ab", nullptr, 2, u""},
  };
  for (const Case& c : cases) {
    CUIString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count);
    EXPECT_EQ(std::u16string(s.GetData()), c.expected);
  }
  CUIString longer(units(40).c_str());
  // The letter 'a' stands at 0 and 26 of the 40 units. The inserted text holds 'a' as well, so
  // searching it again would never end.
  EXPECT_EQ(longer.Replace(u"a", units(30).c_str()), 2);
  EXPECT_FALSE(longer.IsInline());
  EXPECT_EQ(longer.GetLength(), 40 - 2 + 60);

  const CUIString b(u"b");
  EXPECT_LT(b.Compare(u"c"), 0);
  EXPECT_GT(b.Compare(u"a"), 0);
  EXPECT_GT(b.Compare(nullptr), 0);
  EXPECT_LT(CUIString().Compare(u"a"), 0);
  EXPECT_GT(CUIString(u"\xFFFF").Compare(u"a"), 0);  // unit values, unsigned
  EXPECT_TRUE(b == u"b");
  EXPECT_TRUE(b != u"B");
  EXPECT_TRUE(b < u"bb");
  // Only the ASCII letters change: 'Ä' keeps its case.
  CUIString mixed(u"ÄbC\\Path.XML");
  mixed.MakeLower();
  EXPECT_EQ(std::u16string(mixed.GetData()), u"Äbc\\path.xml");
}

// Format keeps 63 units of its output however long it is; FormatLong keeps all.
TEST(UiString, FormatKeepsAtMost63Units) {
  const std::u16string hundred = units(100);
  struct Case {
    int produced;
    int kept;
  };
  const Case cases[] = {{0, 0}, {62, 62}, {63, 63}, {64, 63}, {100, 63}};
  for (const Case& c : cases) {
    // The earlier text shows that formatting replaces the contents, even when it produces nothing.
    // The return value is the kept length, not the produced one.
    CUIString s(u"previous text");
    const std::u16string text = hundred.substr(0, static_cast<size_t>(c.produced));
    EXPECT_EQ(s.Format(u"%s", text.c_str()), c.kept);
    EXPECT_EQ(std::u16string(s.GetData()), hundred.substr(0, static_cast<size_t>(c.kept)));
  }
  CUIString s;
  s.Format(u"%d-%s-%hs", 42, u"wide", "narrow");
  EXPECT_EQ(std::u16string(s.GetData()), u"42-wide-narrow");
  EXPECT_EQ(s.FormatLong(u"%s%s", hundred.c_str(), hundred.c_str()), 200);
  EXPECT_EQ(std::u16string(s.GetData()), hundred + hundred);
}
