// What labels and buttons put on a live window: the alignment words drawn as
// DrawTextW draws the same flags, tagged text, and effect text whose ink
// stays inside the text rectangle, its stroke and its shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "ui/testing/TestDib.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib::testing {
namespace {

namespace gdi = platform::gdi;
namespace win = platform::window;

constexpr RECT kPlace{10, 10, 130, 40};
constexpr uint32_t kWhite = 0xFFFFFF;

// The window's pixels inside `r`, BGR only.
std::vector<uint32_t> region(const ManagerHost& host, const RECT& r) {
  std::vector<uint32_t> out;
  auto snapshot = win::readSurface(host.window());
  if (!snapshot) return out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(snapshot->at(uint32_t(x), uint32_t(y)) & 0xFFFFFF);
  return out;
}

// The bounding box of what is not white in the whole window; left > right
// when nothing is.
RECT inkBox(const ManagerHost& host) {
  RECT box{10000, 10000, -1, -1};
  auto snapshot = win::readSurface(host.window());
  if (!snapshot) return box;
  for (uint32_t y = 0; y < snapshot->height; ++y)
    for (uint32_t x = 0; x < snapshot->width; ++x)
      if ((snapshot->at(x, y) & 0xFFFFFF) != kWhite) {
        box.left = std::min(box.left, int(x));
        box.top = std::min(box.top, int(y));
        box.right = std::max(box.right, int(x) + 1);
        box.bottom = std::max(box.bottom, int(y) + 1);
      }
  return box;
}

class LabelPaint : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  // A window of white with one control at kPlace.
  std::unique_ptr<ManagerHost> open(CLabelUI* control) {
    auto* root = new CContainerUI;
    root->SetAttribute(u"bkcolor", u"#FFFFFFFF");
    control->SetAttribute(u"float", u"true");
    control->SetAttribute(u"pos", u"10,10,130,40");
    root->Add(control);
    auto host = std::make_unique<ManagerHost>(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) {
      m.SetDefaultFontColor(ThemeColorValue(0xFF000000));
      m.AttachRoot(root);
    }});
    pump();
    return host;
  }
  // The same text drawn by DrawTextW with `flags` in the window's default
  // font, black on white, clipped to kPlace.
  static std::vector<uint32_t> reference(ManagerHost& host, const char16_t* text, uint32_t flags) {
    TestDib dib(kPlace.right - kPlace.left, kPlace.bottom - kPlace.top, 0xFF);
    gdi::SelectObject(dib.dc(), host.manager().GetFont(ThemeFontRef(-1)));
    gdi::SetBkMode(dib.dc(), gdi::TRANSPARENT);
    gdi::SetTextColor(dib.dc(), gdi::RGB(0, 0, 0));
    RECT rect{0, 0, dib.width(), dib.height()};
    gdi::DrawTextW(dib.dc(), text, -1, &rect, flags | gdi::DT_NOPREFIX);
    std::vector<uint32_t> out;
    for (int y = 0; y < dib.height(); ++y)
      for (int x = 0; x < dib.width(); ++x) out.push_back(dib.at(x, y) & 0xFFFFFF);
    return out;
  }
};

TEST_F(LabelPaint, AlignmentWordsAreDrawnAsTheirFlags) {
  const char16_t* kLong = u"A label text far too long for its place";
  struct Case {
    const char* name;
    const char16_t* align;
    bool ellipsis;
    const char16_t* text;
    uint32_t flags;  // as DrawTextW takes them
  };
  const Case cases[] = {
      // "right" clears the vertical centre.
      {"right with an ellipsis: one line ending in ...", u"right", true, kLong,
       gdi::DT_RIGHT | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS},
      {"centre", u"center", false, u"Middle", gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE},
      {"bottom", u"bottom", false, u"Low", gdi::DT_BOTTOM | gdi::DT_SINGLELINE},
      {"top", u"top", false, u"High", gdi::DT_SINGLELINE},
      {"left keeps one line", u"left", false, kLong, gdi::DT_SINGLELINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = new CLabelUI;
    label->SetAttribute(u"align", c.align);
    if (c.ellipsis) label->SetAttribute(u"endellipsis", u"true");
    label->SetText(c.text);
    auto host = open(label);
    EXPECT_EQ(region(*host, kPlace) == reference(*host, c.text, c.flags), true);
  }
  // The ellipsis case differs from the same text without one.
  auto* label = new CLabelUI;
  label->SetAttribute(u"align", u"right");
  label->SetText(kLong);
  auto host = open(label);
  EXPECT_NE(region(*host, kPlace), reference(*host, kLong, gdi::DT_RIGHT | gdi::DT_SINGLELINE | gdi::DT_END_ELLIPSIS));
}

// A button centres (style 37); "vcenter" leaves its text at the left.
TEST_F(LabelPaint, VcenterOnAButtonDrawsTheTextAtTheLeft) {
  auto* button = new CButtonUI;
  button->SetAttribute(u"align", u"vcenter");
  button->SetText(u"Go");
  auto host = open(button);
  EXPECT_EQ(region(*host, kPlace) == reference(*host, u"Go", gdi::DT_VCENTER | gdi::DT_SINGLELINE), true);
  EXPECT_EQ(inkBox(*host).left, kPlace.left);
}

// "showhtml" draws the text through the tagged rich text.
TEST_F(LabelPaint, ShowHtmlDrawsTaggedText) {
  auto* label = new CLabelUI;
  label->SetAttribute(u"showhtml", u"true");
  label->SetText(u"<c #FFFF0000>red</c> <b>plain</b>");
  auto host = open(label);
  const std::vector<uint32_t> pixels = region(*host, kPlace);
  EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) {
    return (p >> 16) == 0xFF && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
  })) << "no red ink";
  TestDib dib(kPlace.right - kPlace.left, kPlace.bottom - kPlace.top, 0xFF);
  RECT rect{0, 0, dib.width(), dib.height()};
  int none = 0;
  CRenderKitUI::DrawRichText(dib.dc(), &host->manager(), rect, label->GetText().GetData(), 0xFF000000, nullptr, nullptr,
                             none, CLabelUI::kVCentre | CLabelUI::kSingleLine);
  std::vector<uint32_t> expected;
  for (int y = 0; y < dib.height(); ++y)
    for (int x = 0; x < dib.width(); ++x) expected.push_back(dib.at(x, y) & 0xFFFFFF);
  EXPECT_EQ(pixels == expected, true);
  // Without it the tags are shown as text.
  label->SetAttribute(u"showhtml", u"false");
  pump();
  EXPECT_EQ(region(*host, kPlace) == reference(*host, label->GetText().GetData(), gdi::DT_VCENTER | gdi::DT_SINGLELINE),
            true);
}

TEST_F(LabelPaint, EffectTextInkStaysInsideTheTextAndItsShadowsReach) {
  auto effectLabel = [](bool shadow, const char16_t* shadowColour, bool stroke) {
    auto* label = new CLabelUI;
    label->SetAttribute(u"shadowoffset", u"2,45");  // (-2, -2) while unplaced
    label->SetAttribute(u"enabledeffect", u"true");
    label->SetText(u"Effect");
    label->SetAttribute(u"textcolor", u"#FF2040C0");
    label->SetAttribute(u"textcolor1", u"#FF00A000");
    label->SetAttribute(u"transtext", u"255");
    label->SetAttribute(u"transtext1", u"255");
    label->SetAttribute(u"textpadding", u"6,4,6,4");
    label->SetAttribute(u"enabledshadow", shadow ? u"true" : u"false");
    label->SetAttribute(u"textshadowcolora", shadowColour);
    label->SetAttribute(u"textshadowcolorb", shadowColour);
    label->SetAttribute(u"transshadow", u"255");
    label->SetAttribute(u"transshadow1", u"255");
    if (stroke) {
      label->SetAttribute(u"enabledstroke", u"true");
      label->SetAttribute(u"strokecolor", u"#FFFF0000");
    }
    return label;
  };
  const RECT text{kPlace.left + 6, kPlace.top + 4, kPlace.right - 6, kPlace.bottom - 4};
  {
    auto host = open(effectLabel(true, u"#FF000000", true));
    const RECT ink = inkBox(*host);
    ASSERT_LT(ink.left, ink.right) << "no ink";
    // Inside the text rectangle moved by the shadow (-2, -2) and the stroke's
    // one pixel each way.
    EXPECT_GE(ink.left, text.left - 2);
    EXPECT_GE(ink.top, text.top - 2);
    EXPECT_LE(ink.right, text.right + 1);
    EXPECT_LE(ink.bottom, text.bottom + 1);
    // The text's own ink lies inside the text rectangle.
    const std::vector<uint32_t> inside = region(*host, text);
    EXPECT_GT(std::count_if(inside.begin(), inside.end(), [](uint32_t p) { return p != kWhite; }), 20);
  }
  // A shadow whose colours are both 0 is not drawn.
  auto withZeroShadow = open(effectLabel(true, u"#00000000", false));
  auto withoutShadow = open(effectLabel(false, u"#FF000000", false));
  const std::vector<uint32_t> zero = region(*withZeroShadow, kPlace);
  EXPECT_EQ(zero == region(*withoutShadow, kPlace), true);
  // The gradient runs from the blue text colour to the green second one.
  auto blue = [](uint32_t p) { return (p & 0xFF) > 150 && ((p >> 8) & 0xFF) < 100; };
  auto green = [](uint32_t p) { return ((p >> 8) & 0xFF) > 120 && (p & 0xFF) < 80; };
  EXPECT_TRUE(std::any_of(zero.begin(), zero.end(), blue));
  EXPECT_TRUE(std::any_of(zero.begin(), zero.end(), green));

  // In effect mode a new text waits for the next paint of the area.
  auto* label = static_cast<CLabelUI*>(static_cast<CContainerUI*>(withoutShadow->manager().GetRoot())->GetItemAt(0));
  label->SetText(u"Other");
  pump();
  EXPECT_EQ(region(*withoutShadow, kPlace) == zero, true);
  label->Invalidate();
  pump();
  EXPECT_EQ(region(*withoutShadow, kPlace) == zero, false);
}

}  // namespace
}  // namespace UiLib::testing
