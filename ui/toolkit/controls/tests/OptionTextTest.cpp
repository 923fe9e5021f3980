// Options, check boxes and the text control on a live window: group
// selection and its notifications, toggling, the keys that activate, the
// selected look of a disabled option, links of the text control and its
// wrap-content measuring.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/PythonReference.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/OptionUI.h"
#include "ui/toolkit/controls/TextUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

class Recorder : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    std::string type, sender;
    for (int i = 0; i < n.type.GetLength(); ++i) type += char(n.type[i]);
    const CUIString name = n.sender ? n.sender->GetName() : CUIString();
    for (int i = 0; i < name.GetLength(); ++i) sender += char(name[i]);
    if (type == "setfocus" || type == "killfocus") return;
    entries.push_back(type + ":" + sender + ":" + std::to_string(long(n.wParam)));
  }
  std::vector<std::string> entries;
};

class OptionText : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  // Items placed floating at their rectangles in a 300 x 200 window.
  void open(std::vector<std::pair<CControlUI*, RECT>> items) {
    auto* root = new CContainerUI;
    root->SetBkColor(0xFFFFFFFF);
    for (auto& [item, where] : items) {
      item->SetFloat(true);
      item->SetFixedXY(where.left, where.top);
      item->SetFixedWidth(where.right - where.left);
      item->SetFixedHeight(where.bottom - where.top);
      root->Add(item);
    }
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {100, 100, 400, 300}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    host_->manager().AddNotifier(&log_);
    pump();
  }
  static COptionUI* option(const char16_t* name, const char16_t* group) {
    auto* o = new COptionUI;
    o->SetName(name);
    o->SetAttribute(u"group", group);
    return o;
  }
  void keyTo(CControlUI* control, char16_t vk) {
    TEventRecordUI event;
    event.type = kEventKeyDown;
    event.key = vk;
    control->DoEvent(event);
  }
  uint32_t pixel(int x, int y) const {
    auto snapshot = win::readSurface(host_->window());
    return snapshot ? snapshot->at(uint32_t(x), uint32_t(y)) & 0xFFFFFF : 0;
  }

  std::unique_ptr<ManagerHost> host_;
  Recorder log_;
};

TEST_F(OptionText, SelectingOneOfAGroupOfThreeSendsOneSelectChanged) {
  COptionUI* a = option(u"a", u"g");
  COptionUI* b = option(u"b", u"g");
  COptionUI* c = option(u"c", u"g");
  open({{a, {10, 10, 60, 40}}, {b, {70, 10, 120, 40}}, {c, {130, 10, 180, 40}}});
  a->Selected(true);
  log_.entries.clear();
  move(*host_, {90, 20});
  click(*host_, {90, 20});
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"click:b:0", "selectchanged:b:0"}));
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(c->IsSelected());
  // Clicking it again keeps it selected and sends only the click.
  log_.entries.clear();
  click(*host_, {90, 20});
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"click:b:0"}));
  EXPECT_TRUE(b->IsSelected());
  // Leaving the group: the group forgets it.
  b->SetGroup(nullptr);
  ASSERT_NE(host_->manager().GetOptionGroup(u"g"), nullptr);
  EXPECT_EQ(host_->manager().GetOptionGroup(u"g")->GetSize(), 2);
}

TEST_F(OptionText, AnUngroupedOptionTogglesAndCheckBoxesAreOptions) {
  auto* box = new CCheckBoxUI;
  box->SetName(u"box");
  open({{box, {10, 10, 60, 40}}});
  click(*host_, {20, 20});
  EXPECT_TRUE(box->IsSelected());
  click(*host_, {20, 20});
  EXPECT_FALSE(box->IsSelected());
  EXPECT_EQ(log_.entries,
            (std::vector<std::string>{"click:box:0", "selectchanged:box:0", "click:box:0", "selectchanged:box:0"}));
  EXPECT_EQ(CUIString(box->GetClass()), u"CheckBoxUI");
  EXPECT_NE(box->GetInterface(u"Option"), nullptr);
  EXPECT_EQ(box->GetInterface(u"CheckBox"), nullptr);
  box->Selected(true);
  AxNodeData data;
  box->GetAccessibleNodeData(&data);
  EXPECT_EQ(data.role, int(kAxRoleCheckButton));
  EXPECT_NE(data.state & (1u << kAxStateChecked), 0u);
}

TEST_F(OptionText, ReturnDoesNothingAndSpaceActivates) {
  COptionUI* o = option(u"o", u"");
  open({{o, {10, 10, 60, 40}}});
  keyTo(o, kKeyReturn);
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_FALSE(o->IsSelected());
  keyTo(o, kKeySpace);
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"click:o:0", "selectchanged:o:0"}));
  EXPECT_TRUE(o->IsSelected());
}

TEST_F(OptionText, ADisabledSelectedOptionKeepsItsSelectedLook) {
  COptionUI* o = option(u"o", u"");
  o->SetAttribute(u"selectedbkcolor", u"#FF0000FF");
  o->SetAttribute(u"foreimage", u"file='missing.png'");
  COptionUI* plain = option(u"p", u"");
  plain->SetAttribute(u"selectedbkcolor", u"#FF0000FF");
  open({{o, {10, 10, 60, 40}}, {plain, {70, 10, 120, 40}}});
  o->Selected(true);
  o->SetEnabled(false);
  EXPECT_EQ(o->GetButtonState(), uint32_t{COptionUI::kSelected});
  pump();
  EXPECT_EQ(pixel(12, 12), 0x0000FFu);  // the selected colour, drawn while disabled
  EXPECT_EQ(pixel(72, 12), 0xFFFFFFu);  // an unselected option shows the white behind it
  // The colour stops the painting: the fore image is never tried.
  o->SetEnabled(true);
  EXPECT_EQ(o->GetButtonState() & COptionUI::kSelected, uint32_t{COptionUI::kSelected});
  click(*host_, {20, 20});
  EXPECT_FALSE(o->IsSelected());
}

// A selected option draws its text as the label does, on one line, also
// when its alignment ("left" clears the single-line bit of the style) and
// its text (two lines) would make two: its picture is the label's, and
// numpy finds one band of ink in both.
TEST_F(OptionText, ASelectedOptionDrawsItsTextOnOneLineLikeTheLabel) {
  auto* label = new CLabelUI;
  COptionUI* o = option(u"o", u"");
  for (CControlUI* c : {static_cast<CControlUI*>(label), static_cast<CControlUI*>(o)}) {
    c->SetAttribute(u"align", u"left");
    c->SetAttribute(u"textcolor", u"#FF000000");
    c->SetAttribute(u"textpadding", u"2,2,2,2");
    c->SetText(u"first line\nsecond line");
  }
  o->SetAttribute(u"selectedtextcolor", u"#FF000000");
  open({{label, {10, 10, 130, 70}}, {o, {150, 10, 270, 70}}});
  o->Selected(true);
  host_->manager().Invalidate(RECT{0, 0, 300, 200});
  pump();
  auto snapshot = win::readSurface(host_->window());
  ASSERT_TRUE(snapshot);
  std::string labelPixels, optionPixels;
  for (uint32_t y = 10; y < 70; ++y)
    for (uint32_t x = 0; x < 120; ++x) {
      labelPixels += (snapshot->at(10 + x, y) & 0xFFFFFF) == 0xFFFFFF ? '0' : '1';
      optionPixels += (snapshot->at(150 + x, y) & 0xFFFFFF) == 0xFFFFFF ? '0' : '1';
    }
  EXPECT_EQ(optionPixels, labelPixels);
  EXPECT_EQ(numpyCheck(R"(
for bits in sys.argv[1:3]:
    ink = np.array([c == '1' for c in bits]).reshape(60, 120)
    rows = np.nonzero(ink.any(axis=1))[0]
    assert rows.size > 0, 'no text'
    # one band of rows with ink, no empty row inside it, and short
    assert rows[-1] - rows[0] + 1 == rows.size, rows.tolist()
    assert rows.size < 20, rows.tolist()
print('ok')
)",
                       {labelPixels, optionPixels}),
            "");
}

TEST_F(OptionText, TextLinksExistOnlyWithShowHtmlAndStopAtEight) {
  const char16_t* nine =
      u"<a 0>a</a> <a 1>b</a> <a 2>c</a> <a 3>d</a> <a 4>e</a> <a 5>f</a> <a 6>g</a> "
      u"<a 7>h</a> <a 8>i</a>";
  auto* plain = new CTextUI;
  plain->SetName(u"plain");
  plain->SetText(nine);
  auto* html = new CTextUI;
  html->SetName(u"html");
  html->SetText(nine);
  html->SetAttribute(u"showhtml", u"true");
  open({{plain, {0, 0, 300, 40}}, {html, {0, 50, 300, 90}}});
  EXPECT_EQ(plain->GetLinkCount(), 0);
  EXPECT_EQ(plain->GetControlFlags(), 0u);
  ASSERT_EQ(html->GetLinkCount(), 8);
  EXPECT_EQ(html->GetControlFlags(), uint32_t{kControlSetCursor});
  // Clicks on the plain text never make "link"; the eighth link of the
  // other sends 7; where the ninth is drawn nothing is sent.
  const CUIRect eighth = html->GetLinkRect(7);
  click(*host_, {eighth.left + 1, 20});
  EXPECT_TRUE(log_.entries.empty());
  move(*host_, {eighth.left + 1, eighth.top + 2});
  click(*host_, {eighth.left + 1, eighth.top + 2});
  EXPECT_EQ(log_.entries, (std::vector<std::string>{"link:html:7"}));
  log_.entries.clear();
  const int ninthX = eighth.right + 12;
  move(*host_, {ninthX, eighth.top + 2});
  click(*host_, {ninthX, eighth.top + 2});
  EXPECT_TRUE(log_.entries.empty());
}

TEST_F(OptionText, WrapMeasuringCountsLinesOfTheOneLineExtent) {
  auto* text = new CTextUI;
  text->SetText(u"a fairly long line of words to wrap");
  open({{text, {0, 0, 100, 40}}});
  text->SetFixedWidth(CControlUI::kWrapContent);
  text->SetFixedHeight(CControlUI::kWrapContent);
  const CUISize oneLine = text->MeasureWrapText(1000, 1000);
  ASSERT_GT(oneLine.cx, 40);
  const CUISize zero = text->MeasureWrapText(0, 1000);
  EXPECT_EQ(zero.cx, 0);
  EXPECT_EQ(zero.cy, oneLine.cy);  // one line
  const int lineHeight = oneLine.cy;
  const CUISize narrow = text->MeasureWrapText(40, 1000);
  const int tw = oneLine.cx - 4;  // less the default padding 2 + 2
  EXPECT_EQ(narrow.cy, (tw + 39) / 40 * lineHeight);
  EXPECT_EQ(narrow.cx, 40);
}

}  // namespace
}  // namespace UiLib::testing
