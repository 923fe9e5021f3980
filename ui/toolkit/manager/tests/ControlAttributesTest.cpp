// The control base's attribute parser: value syntaxes, scaling, string-table
// references, styles and attribute texts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/theme/UITheme.h"

using UiLib::CControlUI;
using UiLib::CUIString;

namespace {

// The base control with its layout fields in reach.
struct Probe : CControlUI {
  using CControlUI::borderSize_;
  using CControlUI::fixedSize_;
  using CControlUI::fixedXY_;
  using CControlUI::heightMode_;
  using CControlUI::sideBorders_;
  using CControlUI::styleName_;
  using CControlUI::widthMode_;
};

std::string ascii(const CUIString& text) {
  std::string out;
  for (int i = 0; i < text.GetLength(); ++i) out += static_cast<char>(text[i]);
  return out;
}

}  // namespace

// "pos" at 96 and 144 DPI and in px; a negative left or top anchors to the
// right or bottom.
TEST(ControlAttributes, PosScalesUnlessPx) {
  struct Case {
    int dpi;
    const char16_t* value;
    int x, y, w, h;
  };
  const Case cases[] = {
      {96, u"10,20,110,60", 10, 20, 100, 40},
      {144, u"10,20,110,60", 15, 30, 150, 60},
      {144, u"10px,20px,110px,60px", 10, 20, 100, 40},
      {144, u"10px,20,110px,60", 10, 30, 100, 60},
      {96, u"-100,0,-10,30", -10, 0, 90, 30},
      {96, u"5,-40,25,-8", 5, -8, 20, 32},
      {96, u"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    UiLib::testing::setTestDpi(c.dpi);
    Probe p;
    p.SetAttribute(u"pos", c.value);
    EXPECT_EQ(p.fixedXY_.cx, c.x) << c.dpi << " " << ascii(c.value);
    EXPECT_EQ(p.fixedXY_.cy, c.y) << c.dpi << " " << ascii(c.value);
    EXPECT_EQ(p.fixedSize_.cx, c.w) << c.dpi << " " << ascii(c.value);
    EXPECT_EQ(p.fixedSize_.cy, c.h) << c.dpi << " " << ascii(c.value);
  }
  UiLib::testing::setTestDpi(96);
}

// Numbers at the 32-bit edges stop at +-kMaxScaledNumber (2^20) before they
// scale, so a rectangle's sides and a padding's sum stay in range (pos and
// padding of +-2^31 overflowed); 2^20 itself is kept as written.
TEST(ControlAttributes, EdgeNumbersStopAtTheMarkupBound) {
  constexpr int kMax = UiLib::kMaxScaledNumber;
  struct Case {
    int dpi;
    const char16_t* pos;
    int x, w;
    const char16_t* padding;
    int left, right;
  };
  const Case cases[] = {
      {96, u"-2147483648,0,2147483647,10", kMax, 2 * kMax, u"2147483647,0,-2147483648,0", kMax, -kMax},
      {192, u"-2147483648,0,2147483647,10", 2 * kMax, 4 * kMax, u"99999999999,0,-99999999999,0", 2 * kMax, -2 * kMax},
      {96, u"0,0,1048576,10", 0, kMax, u"1048576,0,-1048576,0", kMax, -kMax},
      {96, u"0,0,1048577,10", 0, kMax, u"1048577,0,-1048577,0", kMax, -kMax},
      {96, u"0,0,1048575,10", 0, kMax - 1, u"1048575,0,-1048575,0", kMax - 1, -(kMax - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ascii(c.pos) + " " + ascii(c.padding) + " at " + std::to_string(c.dpi));
    UiLib::testing::setTestDpi(c.dpi);
    Probe p;
    p.SetAttribute(u"pos", c.pos);
    p.SetAttribute(u"padding", c.padding);
    EXPECT_EQ(p.fixedXY_.cx, c.x);
    EXPECT_EQ(p.fixedSize_.cx, c.w);
    EXPECT_EQ(p.GetPadding().left, c.left);
    EXPECT_EQ(p.GetPadding().right, c.right);
  }
  UiLib::testing::setTestDpi(96);
}

// Sizes, borders, booleans, gravity and the other plain names.
TEST(ControlAttributes, ValuesTakeTheirSyntax) {
  UiLib::testing::setTestDpi(96);
  Probe p;
  p.SetAttribute(u"width", u"wrap_content");
  EXPECT_EQ(p.widthMode_, -1);
  p.SetAttribute(u"width", u"0");
  EXPECT_EQ(p.widthMode_, 0);
  EXPECT_EQ(p.fixedSize_.cx, 0);
  p.SetAttribute(u"height", u"33px");
  EXPECT_EQ(p.fixedSize_.cy, 33);
  p.SetAttribute(u"bordersize", u"3");
  EXPECT_EQ(p.borderSize_, 3);
  EXPECT_EQ(p.sideBorders_.left, 0);
  p.SetAttribute(u"bordersize", u"1,0,1,0");
  EXPECT_EQ(p.borderSize_, 3);
  EXPECT_EQ(p.sideBorders_.left, 1);
  EXPECT_EQ(p.sideBorders_.top, 0);
  EXPECT_EQ(p.sideBorders_.right, 1);
  p.SetAttribute(u"bottombordersize", u"4");
  EXPECT_EQ(p.sideBorders_.bottom, 4);
  p.SetAttribute(u"borderstyle", u"2");
  EXPECT_EQ(p.GetBorderStyle(), 2);
  p.SetAttribute(u"borderround", u"6,8");
  EXPECT_EQ(p.GetBorderRound().cx, 6);
  EXPECT_EQ(p.GetBorderRound().cy, 8);
  p.SetAttribute(u"padding", u"1,2,3,4");
  EXPECT_EQ(p.GetPadding().bottom, 4);
  p.SetAttribute(u"minwidth", u"7");
  EXPECT_EQ(p.GetMinWidth(), 7);
  p.SetAttribute(u"maxheight", u"70");
  EXPECT_EQ(p.GetMaxHeight(), 70);
  p.SetAttribute(u"relativepos", u"50,0,100,0");
  EXPECT_TRUE(p.IsRelativePos());
  EXPECT_EQ(p.GetRelativePos().zoomX, 100);
  p.SetAttribute(u"bkcolor", u"#FF112233");
  EXPECT_EQ(p.GetBkColor().GetColor(), 0xFF112233u);
  p.SetAttribute(u"bordercolor", u"@color:edge");
  EXPECT_EQ(ascii(p.GetBorderColor().GetName()), "edge");
  p.SetAttribute(u"bkimage", u"file='a.png'");
  EXPECT_EQ(ascii(p.GetBkImage()), "file='a.png'");
  p.SetAttribute(u"shortcut", u"Quit");
  EXPECT_EQ(p.GetShortcut(), u'Q');
  p.SetAttribute(u"userdata", u"@str:x:1");
  EXPECT_EQ(ascii(p.GetUserData()), "@str:x:1");
  p.SetAttribute(u"virtualwnd", u"pane");
  EXPECT_EQ(ascii(p.GetVirtualWindow()), "pane");
  p.SetAttribute(u"no-such-name", u"whatever");
  // Booleans are true only for the exact "true".
  const std::pair<const char16_t*, bool> flags[] = {{u"true", true}, {u"TRUE", false}, {u"1", false}, {u"", false}};
  for (const auto& [value, expected] : flags) {
    Probe q;
    q.SetAttribute(u"enabled", value);
    EXPECT_EQ(q.IsEnabled(), expected) << ascii(value);
    q.SetAttribute(u"float", value);
    EXPECT_EQ(q.IsFloat(), expected) << ascii(value);
  }
  // Gravity words count wherever they stand; the later word of an axis in
  // the order left, hcenter, right, top, vcenter, bottom wins.
  const std::pair<const char16_t*, int> gravities[] = {
      {u"hcenter|bottom", UiLib::kGravityCenterHorizontal | UiLib::kGravityBottom},
      {u"left right", UiLib::kGravityRight | UiLib::kGravityTop},
      {u"right left", UiLib::kGravityRight | UiLib::kGravityTop},
      {u"vcenter", UiLib::kGravityLeft | UiLib::kGravityCenterVertical},
      {u"", UiLib::kGravityLeft | UiLib::kGravityTop},
  };
  for (const auto& [value, expected] : gravities) {
    Probe q;
    q.SetAttribute(u"layout_gravity", value);
    EXPECT_EQ(q.GetLayoutGravity(), expected) << ascii(value);
  }
}

// "@str" references read the program's string tables: the id after the
// first colon from the sixth character on; anything else shows as written.
TEST(ControlAttributes, StringReferencesReadTheProgramsStringTable) {
  namespace pr = platform::resource;
  pr::HMODULE program = platform::module::programModule();
  // Ids 16 to 31: block 2.
  ASSERT_TRUE(pr::addResource(program, pr::MAKEINTRESOURCEW(pr::kStringTableType), pr::MAKEINTRESOURCEW(2),
                              pr::LANG_NEUTRAL, UiLib::testing::stringTableBlock({u"", u"Open file", u"", u"Close"})));
  UiLib::SetResourceInstance(nullptr);
  struct Case {
    const char16_t* value;
    const char* text;
    const char* accessible;
  };
  const Case cases[] = {
      {u"@str:menu:17", "Open file", "Open file"},
      {u"@str::19", "Close", "Close"},
      {u"@str:17", "@str:17", "@str:17"},  // the colon before the sixth character is not read
      {u"@str:menu:17x", "@str:menu:17x", "@str:menu:17x"},
      {u"@str:menu:18", "@str:menu:18", "@str:menu:18"},  // an empty string does not load
      {u"@str:menu:", "@str:menu:", "@str:menu:"},
      {u"@str", "@str", "@str"},
      {u"Plain text", "Plain text", "Plain text"},
      {u"see @str:menu:17", "see @str:menu:17", "see @str:menu:17"},  // the first colon is followed by more than digits
  };
  for (const Case& c : cases) {
    Probe p;
    p.SetAttribute(u"text", c.value);
    EXPECT_EQ(ascii(p.GetText()), c.text) << ascii(c.value);
    p.SetAttribute(u"tooltip", c.value);
    EXPECT_EQ(ascii(p.GetToolTip()), c.text) << ascii(c.value);
    p.SetAttribute(u"accessibilityname", c.value);
    EXPECT_EQ(ascii(p.GetAccessibleName()), c.accessible) << ascii(c.value);
    EXPECT_EQ(ascii(UiLib::ResolveStringValue(c.value)), c.text);
  }
  EXPECT_EQ(UiLib::ParseStringId(u"@str:a:17"), 17u);
  EXPECT_EQ(UiLib::ParseStringId(u"@str:a:99999999999"), 0u);
}

// Styles apply only with their prefix; attribute texts apply pairs separated
// by single blanks and stop at anything else.
TEST(ControlAttributes, StylesAndAttributeTexts) {
  UiLib::testing::TestSkin skin;
  ASSERT_EQ(skin.addXml("s.xml",
                        "<Theme><Style id=\"wide\" width=\"120\" name=\"styled\"/>"
                        "<MultiStatusImage id=\"btn\" bkimage=\"file='bk.png'\" name=\"imaged\"/></Theme>"),
            "");
  ASSERT_EQ(skin.install(), "");
  UiLib::CUITheme theme;
  ASSERT_TRUE(theme.LoadFromFile(u"Plenko\\s.xml"));
  theme.SetAsCurrentTheme();
  UiLib::testing::setTestDpi(96);
  Probe styled, bare;
  styled.SetAttribute(u"style", u"@style:wide");
  EXPECT_EQ(styled.fixedSize_.cx, 120);
  EXPECT_EQ(ascii(styled.GetName()), "styled");
  bare.SetAttribute(u"style", u"wide");
  EXPECT_EQ(bare.fixedSize_.cx, 0);
  EXPECT_TRUE(bare.styleName_.IsEmpty());
  // "image" passes a theme multi-status image's attributes to a control of
  // a window; without the prefix, or without a window, nothing happens.
  UiLib::CWindowManagerUI manager;
  Probe imaged, unprefixed, windowless;
  imaged.SetManager(&manager, nullptr, false);
  unprefixed.SetManager(&manager, nullptr, false);
  imaged.SetAttribute(u"image", u"@image:btn");
  EXPECT_EQ(ascii(imaged.GetBkImage()), "file='bk.png'");
  EXPECT_EQ(ascii(imaged.GetName()), "imaged");
  unprefixed.SetAttribute(u"image", u"btn");
  windowless.SetAttribute(u"image", u"@image:btn");
  EXPECT_TRUE(unprefixed.GetBkImage().IsEmpty());
  EXPECT_TRUE(windowless.GetBkImage().IsEmpty());

  struct Case {
    const char16_t* text;
    int width;
    const char* name;
  };
  const Case cases[] = {
      {u"width=\"30\" name=\"a\"", 30, "a"},
      {u"width=\"30\",name=\"a\"", 30, ""},
      {u"width=\"30\"  name=\"a\"", 30, ""},
      {u"width=30 name=\"a\"", 0, ""},
      {u"width=\"30", 0, ""},
      {u"@style:wide", 120, "styled"},
      {u"name=\"x\" width=\"7\" ", 7, "x"},
      {u"", 0, ""},
  };
  for (const Case& c : cases) {
    Probe p;
    EXPECT_EQ(p.ApplyAttributeText(c.text), &p);
    EXPECT_EQ(p.fixedSize_.cx, c.width) << ascii(c.text);
    EXPECT_EQ(ascii(p.GetName()), c.name) << ascii(c.text);
  }
  UiLib::CUITheme none;
  none.SetAsCurrentTheme();
}
