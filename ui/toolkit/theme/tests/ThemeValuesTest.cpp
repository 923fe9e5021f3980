// Colour, font and image attribute values: their parsing, equality and
// resolution through the current theme.
#include <gtest/gtest.h>

#include <string>

#include "ui/testing/TestSkin.h"
#include "ui/toolkit/theme/ThemeColorValue.h"
#include "ui/toolkit/theme/ThemeFontRef.h"
#include "ui/toolkit/theme/ThemeImageRef.h"
#include "ui/toolkit/theme/UITheme.h"

using UiLib::CUITheme;
using UiLib::MakeArgb;
using UiLib::ParseColorValue;
using UiLib::ParseFontValue;
using UiLib::ThemeColorValue;
using UiLib::ThemeFontRef;
using UiLib::ThemeImageRef;

namespace {

// Narrows by plain cast so that gtest can compare and print the text; the strings here are ASCII,
// and a null pointer gives an empty string.
std::string ascii(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

// A current theme read from a skin for the length of a test.
class CurrentTheme : public ::testing::Test {
 protected:
  // Call this before any name is resolved: the skin has to be installed before LoadFromFile can
  // find t.xml in it. A failed ASSERT returns only from this helper, not from the test that called
  // it.
  void load(const std::string& body) {
    ASSERT_EQ(skin_.addXml("t.xml", "<Theme>" + body + "</Theme>"), "");
    ASSERT_EQ(skin_.install(), "");
    ASSERT_TRUE(theme_.LoadFromFile(u"Plenko\\t.xml"));
    theme_.SetAsCurrentTheme();
  }
  void TearDown() override {
    // Takes over as the current theme and dies at the end of this scope, so that the process has
    // no current theme left when theme_ is destroyed.
    CUITheme none;
    none.SetAsCurrentTheme();
  }

  UiLib::testing::TestSkin skin_;
  CUITheme theme_;
};

}  // namespace

TEST(ThemeValues, ColourTextsParse) {
  struct Case {
    const char16_t* text;
    const char* name;
    uint32_t value;
  };
  // Blanks and one '#' may lead, hex digits are read up to the first other character ("#12zz"
  // gives 0x12), and six digits keep a zero alpha byte. The prefix counts only at the very start
  // and in lower case, so " @color:x" gives neither name nor value.
  const Case cases[] = {
      {u"#FF336699", "", 0xFF336699},
      {u"FF336699", "", 0xFF336699},
      {u"  \t#336699", "", 0x336699},
      {u"336699", "", 0x00336699},
      {u"#12zz", "", 0x12},
      {u"", "", 0},
      {u"@color:", "", 0},
      {u"@color:accent", "accent", 0},
      {u"##12", "", 0},
      {u" @color:x", "", 0},
      {u"@Color:x", "", 0},
  };
  for (const Case& c : cases) {
    const ThemeColorValue v = ParseColorValue(c.text);
    EXPECT_EQ(ascii(v.GetName()), c.name) << ascii(c.text);
    EXPECT_EQ(v.GetStoredValue(), c.value) << ascii(c.text);
  }
  // The alpha argument replaces the top byte whatever it held: 0x80 over 0xFF gives 0x80.
  EXPECT_EQ(MakeArgb(0x80, 0xFF123456), 0x80123456u);
  EXPECT_EQ(MakeArgb(0, 0x00ABCDEF), 0x00ABCDEFu);
}

TEST(ThemeValues, FontTextsParse) {
  struct Case {
    const char16_t* text;
    const char* name;
    int index;
  };
  // A name leaves the index at -1; a number is read up to its first other character ("7px" gives
  // 7), and text without digits gives 0.
  const Case cases[] = {
      {u"@font:", "", 0}, {u"@font:title", "title", -1}, {u"3", "", 3}, {u"-1", "", -1}, {u"word", "", 0}, {u"", "", 0},
      {u"7px", "", 7}};
  for (const Case& c : cases) {
    const ThemeFontRef ref = ParseFontValue(c.text);
    EXPECT_EQ(ascii(ref.GetName()), c.name) << ascii(c.text);
    EXPECT_EQ(ref.GetIndex(), c.index) << ascii(c.text);
  }
  // A reference that was never parsed has index -1, unlike the empty text above, which parses to
  // 0.
  EXPECT_EQ(ThemeFontRef().GetIndex(), -1);
}

// Theme names resolve anew at each use; equality compares names, not what
// they resolve to.
TEST_F(CurrentTheme, ColourNamesResolveThroughTheCurrentTheme) {
  // The theme makes a six-digit colour opaque, hence 0xFF102030 below, whereas ParseColorValue
  // alone leaves such a colour's alpha at 0.
  load("<Color id=\"accent\" color=\"#102030\"/><Image id=\"logo\" file=\"file='logo.png' fade='128'\"/>");
  ThemeColorValue named = ParseColorValue(u"@color:accent");
  EXPECT_EQ(named.GetColor(), 0xFF102030u);
  EXPECT_TRUE(named.IsSet());
  EXPECT_FALSE(ParseColorValue(u"@color:missing").IsSet());
  EXPECT_FALSE(ParseColorValue(u"@color:").IsSet());
  // A theme change recolours.
  CUITheme other;
  // This theme has no "accent", so the same reference now yields 0 until theme_ is current again.
  other.SetAsCurrentTheme();
  EXPECT_EQ(named.GetColor(), 0u);
  theme_.SetAsCurrentTheme();
  EXPECT_EQ(named.GetColor(), 0xFF102030u);
  EXPECT_TRUE(named == ParseColorValue(u"@color:accent"));
  EXPECT_FALSE(named == ParseColorValue(u"FF102030"));
  EXPECT_TRUE(ParseColorValue(u"#FF102030") == ParseColorValue(u"FF102030"));
  ThemeColorValue direct = named;
  direct.SetValue(0x11223344);
  EXPECT_TRUE(direct.GetName().IsEmpty());
  EXPECT_EQ(direct.GetColor(), 0x11223344u);

  struct Case {
    const char16_t* value;
    const char* image;
  };
  const Case images[] = {{u"a.png", "a.png"},
                         {u"file='b.png' corner='1,1,1,1'", "file='b.png' corner='1,1,1,1'"},
                         {u"@image:logo", "file='logo.png' fade='128'"},
                         {u"@image:missing", ""},
                         {u"@image:", ""},
                         {u"", ""}};
  for (const Case& c : images) EXPECT_EQ(ascii(ThemeImageRef(c.value).GetImageString()), c.image) << ascii(c.value);
  // "@image:" alone leaves a reference as it was.
  ThemeImageRef ref(u"a.png");
  // The stored value changes even though the resolved image string stays.
  ref.ResolveImageRef(u"@image:");
  EXPECT_EQ(ascii(ref.GetImageString()), "a.png");
  EXPECT_EQ(ascii(ref.GetValue()), "@image:");
}
