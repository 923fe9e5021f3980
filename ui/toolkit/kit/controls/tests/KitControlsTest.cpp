// The kit's controls: the column layout's six distributions and three
// cross placements with the numbers worked out by hand, the register's exact
// class names through the markup builder, and the secondary button's colour
// and size types.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/builder/MarkupBuilderUI.h"
#include "ui/toolkit/kit/controls/ColumnLayoutUI.h"
#include "ui/toolkit/kit/controls/KitControlRegister.h"
#include "ui/toolkit/kit/controls/SecondaryButton.h"

namespace UiLib::testing {
namespace {

using Plenko::CColumnLayoutUI;

class KitControls : public ::testing::Test {
 protected:
  void SetUp() override { setTestDpi(96); }
};

// Three items of height 20 (or the middle one without a height) in a
// 100 x 100 column; the items' tops.
std::vector<int> tops(const char16_t* main, bool autoMiddle = false, int itemHeight = 20) {
  CColumnLayoutUI column;
  column.SetAttribute(u"main_axis_align", main);
  std::vector<CControlUI*> items;
  for (int i = 0; i < 3; ++i) {
    auto* item = new CControlUI;
    if (!(autoMiddle && i == 1)) item->SetFixedHeight(itemHeight);
    column.Add(item);
    items.push_back(item);
  }
  column.SetPos(RECT{0, 0, 100, 100});
  std::vector<int> out;
  for (CControlUI* item : items) out.push_back(item->GetPos().top);
  return out;
}

TEST_F(KitControls, ColumnLayoutDistributesAlongTheColumn) {
  struct Case {
    const char16_t* value;
    std::vector<int> tops;
  };
  const Case cases[] = {
      {u"start", {0, 20, 40}},        {u"center", {20, 40, 60}},       {u"end", {40, 60, 80}},
      {u"space_around", {6, 39, 72}}, {u"space_between", {0, 40, 80}}, {u"space_evenly", {10, 40, 70}},
      {u"nonsense", {0, 20, 40}},
  };
  for (const Case& c : cases) EXPECT_EQ(tops(c.value), c.tops) << CUIString(c.value).GetLength();
  // An auto-height item takes the free height; the items start at the top.
  EXPECT_EQ(tops(u"center", true), (std::vector<int>{0, 20, 80}));
  // Content taller than the column: centring starts above the top.
  EXPECT_EQ(tops(u"center", false, 50), (std::vector<int>{-25, 25, 75}));
}

// The column sums its items' placed heights and paddings: items of 2^20
// with a top padding of 2^20 sum exactly inside the int range for 1023 items
// and past it for 1100 (the vertical layout saturates the later items'
// places, but their paddings still count), where an end-aligned column's
// first item stops at INT_MIN; the sums overflow nothing (the sanitizer
// build would report it).
TEST_F(KitControls, ColumnLayoutSumsOfManyLargeItemsSaturate) {
  constexpr int kSide = 1 << 20;
  for (const int count : {1023, 1100}) {
    SCOPED_TRACE(count);
    CColumnLayoutUI column;
    CVerticalLayoutUI reference;
    for (CContainerUI* layout : {static_cast<CContainerUI*>(&column), static_cast<CContainerUI*>(&reference)}) {
      for (int i = 0; i < count; ++i) {
        auto* item = new CControlUI;
        item->SetFixedHeight(kSide);
        item->SetPadding(0, kSide, 0, 0);
        layout->Add(item);
      }
    }
    reference.SetPos(RECT{0, 0, 100, 100});
    int64_t content = 0;
    for (int i = 0; i < count; ++i) content += int64_t{kSide} + reference.GetItemAt(i)->GetPos().GetHeight();
    const int64_t top = kSide + (100 - content);
    column.SetAttribute(u"main_axis_align", u"end");
    column.SetPos(RECT{0, 0, 100, 100});
    EXPECT_EQ(column.GetItemAt(0)->GetPos().top, top < INT_MIN ? INT_MIN : static_cast<int>(top));
    EXPECT_EQ(top < INT_MIN, count != 1023);  // the case saturates, or the sum is exact
  }
}

TEST_F(KitControls, ColumnLayoutPlacesItemsAcross) {
  struct Case {
    const char16_t* value;
    int left;
  };
  const Case cases[] = {{u"start", 5}, {u"center", 40}, {u"end", 63}, {u"other", 5}};
  for (const Case& c : cases) {
    CColumnLayoutUI column;
    column.SetAttribute(u"cross_axis_align", c.value);
    auto* item = new CControlUI;
    item->SetFixedWidth(30);
    item->SetFixedHeight(10);
    item->SetPadding(5, 0, 7, 0);
    column.Add(item);
    column.SetPos(RECT{0, 0, 100, 100});
    EXPECT_EQ(item->GetPos().left, c.left) << CUIString(c.value).GetLength();
    EXPECT_EQ(item->GetPos().GetWidth(), 30);
  }
  CColumnLayoutUI column;
  EXPECT_EQ(CUIString(column.GetClass()), u"VerticalLayoutUI");
  EXPECT_NE(column.GetInterface(u"VerticalLayout"), nullptr);
}

TEST_F(KitControls, TheRegisterMakesItsExactNames) {
  CMarkupBuilderUI builder;
  EXPECT_EQ(builder.CreateControlByClass(u"SecondaryButton"), nullptr);  // no register yet
  {
    Plenko::KitControlRegister kit;
    struct Case {
      const char16_t* name;
      const char16_t* className;  // null: not made
    };
    const Case cases[] = {
        {u"SecondaryButton", u"SecondaryButton"},
        {u"secondarybutton", nullptr},
        {u"ColumnLayout", u"VerticalLayoutUI"},
        {u"kyLabel", u"LabelUI"},
        {u"kylabel", nullptr},
    };
    for (const Case& c : cases) {
      CControlUI* made = kit.CreateControl(c.name);
      EXPECT_EQ(made != nullptr, c.className != nullptr) << CUIString(c.name).GetLength();
      if (made) {
        EXPECT_EQ(CUIString(made->GetClass()), c.className);
      }
      delete made;
    }
    CControlUI* built = builder.CreateControlByClass(u"SecondaryButton");
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->GetInterface(u"CommonButton"), nullptr);
    delete built;
  }
  EXPECT_EQ(builder.CreateControlByClass(u"SecondaryButton"), nullptr);  // gone with the register
}

TEST_F(KitControls, SecondaryButtonColourAndSizeTypes) {
  Plenko::SecondaryButton button;
  EXPECT_EQ(button.GetColorType(), 1);
  EXPECT_EQ(CUIString(button.GetDefaultStyleName()), u"common_secondary_btn_style");
  struct Case {
    const char16_t* value;
    int type;
    const char16_t* text;
    const char16_t* disabled;
  };
  const Case cases[] = {
      {u"red", 3, u"Text_5", u"Text_5"},
      {u"black", 2, u"Text_1", u"Text_1"},
      {u"default", 1, u"Text_4", u"Text_2"},
      {u"Red", 1, u"Text_4", u"Text_2"},
  };
  for (const Case& c : cases) {
    button.SetAttribute(u"colortype", c.value);
    EXPECT_EQ(button.GetColorType(), c.type);
    EXPECT_EQ(button.GetTextColor().GetName(), c.text);
    EXPECT_EQ(button.GetDisabledTextColor().GetName(), c.disabled);
  }
  button.SetAttribute(u"sizetype", u"big");
  EXPECT_EQ(button.GetSizeType(), 2);
  button.SetAttribute(u"sizetype", u"huge");
  EXPECT_EQ(button.GetSizeType(), 1);
  button.SetAttribute(u"text", u"still a button");
  EXPECT_EQ(button.GetText(), u"still a button");
}

}  // namespace
}  // namespace UiLib::testing
