// The image button's icon and text rectangles: one block centred side by
// side, stacked, the icon shrunk to a low control, the wrap-content width,
// and the offsets kept across a resize until the text changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/toolkit/controls/ImageButtonUI.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

class ImageButtonTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  CImageButtonUI* open(const std::u16string& attributes, int width, int height) {
    button_ = new CImageButtonUI;
    button_->ApplyAttributeText(attributes.c_str());
    button_->SetText(u"Open");
    // Laid out at its size from the first paint on: the rectangles keep the
    // offsets they were first computed with.
    if (button_->GetWidthMode() == 0) button_->SetFixedWidth(width);
    button_->SetFixedHeight(height);
    auto* root = new CVerticalLayoutUI;
    root->Add(button_);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {0, 0, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    pump();
    return button_;
  }
  CImageButtonUI* button_ = nullptr;
  std::unique_ptr<ManagerHost> host_;
};

TEST_F(ImageButtonTest, IconAndTextFormOneCentredBlock) {
  struct Case {
    const char16_t* attributes;
    int width, height;
    const char* name;
  };
  const Case cases[] = {
      {u"imagewidth=\"32\" imageheight=\"32\"", 200, 40, "left"},
      {u"imagewidth=\"32\" imageheight=\"32\" imagepos=\"right\"", 200, 40, "right"},
      {u"imagewidth=\"32\" imageheight=\"32\" imagepos=\"top\"", 200, 80, "top"},
      {u"imagewidth=\"32\" imageheight=\"32\"", 200, 20, "low"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageButtonUI* b = open(c.attributes, c.width, c.height);
    const CUIRect text = b->CalcTextRect();
    const CUIRect image = b->CalcImageRect();
    const int tw = text.GetWidth();
    ASSERT_GT(tw, 0);
    const std::string name = c.name;
    if (name == "left") {
      EXPECT_EQ(image.left, (200 - 32 - tw) / 2);
      EXPECT_EQ(text.left, image.right);
      EXPECT_EQ(image.top, 4);
      EXPECT_EQ(image.GetHeight(), 32);
    } else if (name == "right") {
      EXPECT_EQ(text.left, (200 - 32 - tw) / 2);
      EXPECT_EQ(image.left, text.right);
    } else if (name == "top") {
      EXPECT_EQ(image.left, (200 - 32) / 2);
      EXPECT_EQ(text.left, (200 - tw) / 2);
      EXPECT_GE(text.top, image.bottom);
    } else {
      // The 32-high icon in a 20-high control is drawn 20 x 20.
      EXPECT_EQ(image.GetHeight(), 20);
      EXPECT_EQ(image.GetWidth(), 20);
      EXPECT_EQ(image.top, 0);
    }
    host_.reset();
  }
}

TEST_F(ImageButtonTest, WrapContentWidthIsInsetImageAndTextBlocks) {
  CImageButtonUI* b = open(
      u"imagewidth=\"32\" imageheight=\"32\" inset=\"3,0,5,0\" imagepadding=\"2,0,2,0\" "
      u"textpadding=\"4,0,6,0\" width=\"wrap_content\"",
      200, 40);
  const int tw = b->CalcTextRect().GetWidth();
  EXPECT_EQ(b->MeasureContent(9999, 9999).cx, 3 + 5 + (2 + 2 + 32) + (4 + 6 + tw));
}

TEST_F(ImageButtonTest, AResizeKeepsTheIconOffsetUntilTheTextChanges) {
  CImageButtonUI* b = open(u"imagewidth=\"32\" imageheight=\"32\"", 200, 40);
  const CUIRect before = b->CalcImageRect();
  b->SetPos(RECT{10, 10, 310, 50});
  CUIRect after = b->CalcImageRect();
  EXPECT_EQ(after.left - 10, before.left);
  b->SetText(u"Open it now");
  // Computed anew in the 300-wide control.
  after = b->CalcImageRect();
  EXPECT_EQ(after.left - 10, (300 - 32 - b->CalcTextRect().GetWidth()) / 2);
}

}  // namespace
}  // namespace UiLib::testing
