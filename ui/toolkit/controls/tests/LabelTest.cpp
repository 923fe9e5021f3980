// The label on a live window: the alignment words as flags, the colours taken
// from the window at the first paint, measuring, and the effect attributes
// that are stored.
#include <gtest/gtest.h>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib::testing {
namespace {

class Label : public ManagerTest {};

TEST_F(Label, AlignmentWordsSetTheTextStyle) {
  // From the label's vertical centre (4).
  struct Case {
    const char16_t* align;
    uint32_t style;
  };
  const Case cases[] = {
      {u"left", 0x0},
      {u"center", 0x5},
      {u"right", 0x2},
      {u"top", 0x20},
      {u"bottom", 0x28},
      // "vcenter" also runs the "center" step, then clears the centring again.
      {u"vcenter", 0x24},
      {u"center vcenter", 0x24},
      {u"right vcenter", 0x26},
  };
  for (const Case& c : cases) {
    CLabelUI label;
    label.SetAttribute(u"align", c.align);
    EXPECT_EQ(label.GetTextStyle(), c.style) << CUIString(c.align).GetLength();
  }
  CLabelUI label;
  label.SetAttribute(u"endellipsis", u"true");
  EXPECT_EQ(label.GetTextStyle(), 0x8004u);
  label.SetAttribute(u"endellipsis", u"false");
  EXPECT_EQ(label.GetTextStyle(), 0x4u);
}

TEST_F(Label, StoredEffectAttributes) {
  CLabelUI label;
  label.SetAttribute(u"rhaa", u"7");
  EXPECT_EQ(label.GetTextRenderingHint(), 0);
  label.SetAttribute(u"rhaa", u"4");
  EXPECT_EQ(label.GetTextRenderingHint(), 4);
  // At a zero rectangle the pair acts as an offset.
  label.SetAttribute(u"shadowoffset", u"2,45");
  EXPECT_EQ(label.GetShadowOffsetX(), -2.0f);
  EXPECT_EQ(label.GetShadowOffsetY(), -2.0f);
  // In effect mode the text is the effect text.
  label.SetText(u"plain");
  label.SetAttribute(u"enabledeffect", u"true");
  label.SetText(u"effect");
  EXPECT_EQ(label.GetText(), u"effect");
  label.SetAttribute(u"enabledeffect", u"false");
  EXPECT_EQ(label.GetText(), u"plain");
}

TEST_F(Label, TakesTheWindowsDefaultColourAtTheFirstPaintAndKeepsIt) {
  setTestDpi(96);
  auto* label = new CLabelUI;
  label->SetText(u"Hello");
  ManagerHost host(ManagerHost::Options{.onCreate = [label](CWindowManagerUI& m) {
    m.SetDefaultFontColor(ThemeColorValue(0xFF102030));
    m.AttachRoot(label);
  }});
  pump();
  EXPECT_EQ(label->GetTextColor().GetStoredValue(), 0xFF102030u);
  host.manager().SetDefaultFontColor(ThemeColorValue(0xFF405060));
  label->Invalidate();
  pump();
  EXPECT_EQ(label->GetTextColor().GetStoredValue(), 0xFF102030u);

  // Wrap content: the text's size plus the padding, limited by what is there.
  label->SetAttribute(u"textpadding", u"4,2,4,2");
  label->SetAttribute(u"width", u"wrap_content");
  label->SetAttribute(u"height", u"wrap_content");
  const SIZE text =
      CRenderKitUI::MeasurePlainText(host.manager().GetPaintDC(), &host.manager(), u"Hello", label->GetFont());
  ASSERT_GT(text.cx, 0);
  const CUISize wrapped = label->MeasureText(1000, 1000);
  EXPECT_EQ(wrapped.cx, text.cx + 8);
  EXPECT_EQ(wrapped.cy, text.cy + 4);
  EXPECT_EQ(label->MeasureText(10, 1000).cx, 10);
}

}  // namespace
}  // namespace UiLib::testing
