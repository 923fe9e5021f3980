// The rich edit in a window on the window stand-in, driven by injected keys
// and mouse: typing and the Enter, Ctrl+Enter and Tab rules, Shift+Enter
// read back as a carriage return, the wheel with and without Ctrl, a press
// that ends over another control, limits, wrapping, the scroll bar, a
// password field, the accessibility data and a missing text-services library.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/module/Module.h"
#include "platform/textservices/PlainTextServices.h"
#include "platform/window/Injection.h"
#include "platform/window/WindowConstants.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/RichEditUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/TxtWinHost.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;
namespace ts = platform::textservices;

class Notifications : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override { types.push_back(std::u16string(n.type.GetData())); }
  int count(const std::u16string& type) const { return int(std::count(types.begin(), types.end(), type)); }
  std::vector<std::u16string> types;
};

class RichEdit : public ManagerTest {
 public:
  // A window with the rich edit (attributes applied before it joins) above a button.
  void make(const std::vector<std::pair<const char16_t*, const char16_t*>>& attributes = {}) {
    setTestDpi(96);
    root_ = new CContainerUI;
    edit_ = new CRichEditUI;
    for (const auto& [name, value] : attributes) edit_->SetAttribute(name, value);
    edit_->SetAttribute(u"float", u"true");
    edit_->SetAttribute(u"pos", u"10,10,190,90");
    button_ = new CButtonUI;
    button_->SetAttribute(u"float", u"true");
    button_->SetAttribute(u"pos", u"10,100,190,140");
    root_->Add(edit_);
    root_->Add(button_);
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root_); }});
    host_->manager().AddNotifier(&notes_);
    pump();
    host_->manager().SetFocus(nullptr);
    pump();
  }
  void TearDown() override {
    host_.reset();
    platform::module::resetOverridesForTesting();
    ManagerTest::TearDown();
  }
  void focus() { click(*host_, {50, 30}); }
  void type(const std::u16string& text) {
    for (char16_t c : text) win::injectChar(c);
    pump();
  }
  void key(int vk, std::vector<int> held = {}) {
    // Modifiers go down first, so that the key's messages find them held.
    for (int k : held) win::injectKey(k, true);
    pump();
    win::injectKey(vk, true);
    win::injectKey(vk, false);
    pump();
    for (int k : held) win::injectKey(k, false);
    pump();
  }
  std::u16string text() const { return std::u16string(edit_->GetText().GetData()); }
  ts::PlainTextServices* engine() const {
    return static_cast<ts::PlainTextServices*>(edit_->GetHost()->GetTextServices());
  }

  std::unique_ptr<ManagerHost> host_;
  CContainerUI* root_ = nullptr;
  CRichEditUI* edit_ = nullptr;
  CButtonUI* button_ = nullptr;
  Notifications notes_;
};

TEST_F(RichEdit, TypingGoesToTheFocusedControlOnly) {
  make();
  ASSERT_NE(edit_->GetHost(), nullptr);
  type(u"lost");
  EXPECT_EQ(text(), u"");  // not focused yet
  focus();
  type(u"hi there");
  EXPECT_EQ(text(), u"hi there");
  EXPECT_EQ(notes_.count(u"textchanged"), 8);
  key(win::VK_BACK);
  key(win::VK_LEFT);
  type(u"E");
  EXPECT_EQ(text(), u"hi theEr");
}

TEST_F(RichEdit, EnterCtrlEnterAndTabRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> attributes;
    std::function<void(RichEdit&)> act;
    std::u16string text;
    int returns;
  } cases[] = {
      {"enter inserts a line", {}, [](RichEdit& t) { t.key(win::VK_RETURN); }, u"a\rb", 0},
      {"enter without want-return", {{u"wantreturn", u"false"}}, [](RichEdit& t) { t.key(win::VK_RETURN); }, u"ab", 1},
      {"always accept return wins",
       {{u"wantreturn", u"false"}, {u"alwaysacceptreturn", u"true"}},
       [](RichEdit& t) { t.key(win::VK_RETURN); },
       u"a\rb",
       0},
      {"ctrl+enter without want-ctrl-return",
       {{u"wantctrlreturn", u"false"}},
       [](RichEdit& t) { t.key(win::VK_RETURN, {win::VK_CONTROL}); },
       u"ab",
       1},
      {"shift+enter reads back as a carriage return",
       {},
       [](RichEdit& t) { t.key(win::VK_RETURN, {win::VK_SHIFT}); },
       u"a\rb",
       0},
      {"tab inserted", {}, [](RichEdit& t) { t.type(u"\t"); }, u"a\tb", 0},
      {"tab refused", {{u"wanttab", u"false"}}, [](RichEdit& t) { t.type(u"\t"); }, u"ab", 0},
      {"single line ignores enter", {{u"multiline", u"false"}}, [](RichEdit& t) { t.key(win::VK_RETURN); }, u"ab", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.types.clear();
    make(c.attributes);
    focus();
    type(u"a");
    c.act(*this);
    type(u"b");
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(notes_.count(u"return"), c.returns);
    host_.reset();
  }
}

TEST_F(RichEdit, ShiftEnterIsStoredAsAVerticalTab) {
  make();
  focus();
  type(u"a");
  key(win::VK_RETURN, {win::VK_SHIFT});
  type(u"b");
  platform::com::BSTR raw = nullptr;
  edit_->GetHost()->GetTextServices()->TxGetText(&raw);
  EXPECT_EQ(std::u16string(raw), std::u16string(u"a\vb"));
  platform::com::SysFreeString(raw);
  EXPECT_EQ(text(), u"a\rb");
  EXPECT_EQ(edit_->GetLineCount(), 2);
}

TEST_F(RichEdit, LimitsAndInitialText) {
  struct Case {
    const char16_t* limit;
    int maximum;
  } cases[] = {{u"0", 32767}, {u"-5", 32767}, {u"3", 3}, {u"", 32767}};
  for (const Case& c : cases) {
    make({{u"limittext", c.limit}, {u"text", u"abcdef"}});
    EXPECT_EQ(edit_->GetMaxLength(), c.maximum);
    EXPECT_EQ(edit_->GetHost()->GetMaxLength(), c.maximum);
    EXPECT_EQ(text(), c.maximum == 3 ? u"abc" : u"abcdef");
    host_.reset();
  }
  // Before it joins a window there is no host: the text is only stored.
  CRichEditUI loose;
  loose.SetText(u"kept");
  EXPECT_EQ(loose.GetText(), CUIString(u""));
  EXPECT_EQ(loose.CControlUI::GetText(), CUIString(u"kept"));
  LRESULT unused = 0;
  EXPECT_EQ(loose.SendToTextServices(win::WM_CHAR, 'x', 0, &unused), platform::com::S_FALSE);
}

TEST_F(RichEdit, WrapOnAndOffAndTheScrollBarFollows) {
  std::u16string longText;
  for (int i = 0; i < 6; ++i) longText += u"one two three four five six seven eight nine ten ";
  make({{u"vscrollbar", u"true"}});
  edit_->SetText(longText.c_str());
  pump();
  const int wrapped = edit_->GetLineCount();
  EXPECT_GT(wrapped, 2);
  CScrollBarUI* bar = edit_->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsVisible());  // the lines outgrow the 80 pixels
  EXPECT_GT(bar->GetScrollRange(), 0);
  // The wheel without Ctrl scrolls the control a line; with Ctrl the text
  // services scroll three.
  const POINT at = screen(*host_, {50, 30});
  move(*host_, {50, 30});
  win::injectMouseWheel(-120, at.x, at.y);
  pump();
  const int oneStep = bar->GetScrollPos();
  EXPECT_GT(oneStep, 0);
  edit_->SetScrollPos(CUISize(0, 0));
  pump();
  win::injectKey(win::VK_CONTROL, true);
  pump();
  win::injectMouseWheel(-120, at.x, at.y);
  pump();
  win::injectKey(win::VK_CONTROL, false);
  pump();
  EXPECT_EQ(bar->GetScrollPos(), std::min(3 * oneStep, bar->GetScrollRange()));
  host_.reset();

  make({{u"autohscroll", u"true"}});
  edit_->SetText(longText.c_str());
  EXPECT_EQ(edit_->GetLineCount(), 1);
}

TEST_F(RichEdit, PressEndingOverAnotherControlStillReleasesTheText) {
  make({{u"text", u"select me"}});
  move(*host_, {30, 30});
  press(*host_, {30, 30}, win::MouseButton::Left, true);
  EXPECT_TRUE(edit_->GetHost()->IsCaptured());
  move(*host_, {50, 120});
  press(*host_, {50, 120}, win::MouseButton::Left, false);
  EXPECT_FALSE(edit_->GetHost()->IsCaptured());
  EXPECT_FALSE(host_->manager().IsCaptured());
}

TEST_F(RichEdit, PasswordShowsNoTypedCharacterAndHandsOutNoValue) {
  make({{u"password", u"true"}});
  focus();
  type(u"s3cret");
  EXPECT_EQ(text(), u"s3cret");
  EXPECT_EQ(engine()->shownText(), u"******");
  AxNodeData data;
  edit_->GetAccessibleNodeData(&data);
  EXPECT_TRUE(data.HasStateBit(kAxStateProtected));
  EXPECT_FALSE(data.GetString(kAxValue, nullptr));
  EXPECT_EQ(data.role, kAxRoleTextField);
}

TEST_F(RichEdit, AccessibilityDataOfAPlainField) {
  make({{u"readonly", u"false"}});
  edit_->SetText(u"first\rsecond");
  AxNodeData data;
  edit_->GetAccessibleNodeData(&data);
  EXPECT_EQ(data.role, kAxRoleTextField);
  EXPECT_TRUE(data.HasStateBit(kAxStateEditable));
  EXPECT_TRUE(data.HasStateBit(kAxStateMultiLine));
  EXPECT_TRUE(data.GetFlag(1));
  EXPECT_EQ(data.GetString(kAxValue), CUIString(u"first\rsecond"));
  EXPECT_EQ(data.GetIntList(1), (std::vector<int>{0, 6}));
  EXPECT_EQ(data.GetInt(kAxCaret), 12);
}

TEST_F(RichEdit, HintModes) {
  struct Case {
    const char16_t* mode;
    bool shownWhenFocusedEmpty;
  } cases[] = {{u"inactive", false}, {u"inputempty", true}};
  for (const Case& c : cases) {
    make({{u"hinttext", u"Type here"}, {u"hintdisplaymode", c.mode}, {u"hinttextcolor", u"#FFFF0000"}});
    const auto redPixels = [&] {
      host_->manager().Invalidate(RECT{0, 0, 200, 150});
      pump();
      const auto picture = win::readSurface(host_->window());
      int red = 0;
      for (uint32_t y = 10; y < 90; ++y)
        for (uint32_t x = 10; x < 190; ++x) red += (picture->at(x, y) & 0xFFFFFF) == 0xFF0000;
      return red;
    };
    EXPECT_GT(redPixels(), 0) << "empty, not focused";
    focus();
    EXPECT_EQ(redPixels() > 0, c.shownWhenFocusedEmpty);
    type(u"x");
    EXPECT_EQ(redPixels(), 0) << "text typed";
    host_.reset();
  }
}

TEST_F(RichEdit, FontEffectsFollowEachFont) {
  make();
  platform::gdi::LOGFONTW bold{};
  bold.lfHeight = -14;
  bold.lfWeight = 700;
  bold.lfItalic = 1;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), bold.lfFaceName);
  platform::gdi::LOGFONTW regular = bold;
  regular.lfWeight = 699;
  regular.lfItalic = 0;
  HFONT boldFont = platform::gdi::CreateFontIndirectW(&bold),
        regularFont = platform::gdi::CreateFontIndirectW(&regular);
  const ts::CHARFORMAT2W* format = nullptr;
  edit_->GetHost()->SetFont(boldFont);
  edit_->GetHost()->TxGetCharFormat(&format);
  EXPECT_EQ(format->dwEffects & (ts::CFE_BOLD | ts::CFE_ITALIC), ts::CFE_BOLD | ts::CFE_ITALIC);
  edit_->GetHost()->SetFont(regularFont);
  EXPECT_EQ(format->dwEffects & (ts::CFE_BOLD | ts::CFE_ITALIC), 0u);  // 699 is not bold
  platform::gdi::DeleteObject(boldFont);
  platform::gdi::DeleteObject(regularFont);
}

TEST_F(RichEdit, WithoutTextServicesTheControlGoesOnWithoutHost) {
  platform::module::hideModuleForTesting("msftedit.dll");
  platform::module::hideModuleForTesting("riched20.dll");
  make({{u"text", u"stored"}});
  EXPECT_EQ(edit_->GetHost(), nullptr);
  focus();
  type(u"x");
  EXPECT_EQ(text(), u"");
  EXPECT_EQ(edit_->GetLineCount(), 0);
  host_.reset();
  platform::module::resetOverridesForTesting();
  make({{u"text", u"stored"}});
  EXPECT_EQ(text(), u"stored");  // the library is back
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

TEST_F(RichEdit, PaintedCaretBlinksAtTheTextPosition) {
  make({{u"custompaintcaret", u"true"}, {u"custompaintcaretcolor", u"#FFFF0000"}});
  const auto redColumns = [&] {
    host_->manager().Invalidate(RECT{0, 0, 200, 150});
    pump();
    const auto picture = win::readSurface(host_->window());
    std::vector<int> columns;
    for (uint32_t x = 10; x < 190; ++x)
      for (uint32_t y = 10; y < 90; ++y)
        if ((picture->at(x, y) & 0xFFFFFF) == 0xFF0000) {
          columns.push_back(int(x));
          break;
        }
    return columns;
  };
  EXPECT_TRUE(redColumns().empty());  // not focused
  focus();
  ASSERT_TRUE(edit_->IsPaintedCaretVisible());
  const std::vector<int> atStart = redColumns();
  ASSERT_FALSE(atStart.empty());
  type(u"mmm");
  const std::vector<int> afterText = redColumns();
  ASSERT_FALSE(afterText.empty());
  EXPECT_GT(afterText.front(), atStart.front());  // the caret moved right with the text
  advance(int(CRichEditUI::kCaretBlinkMs));
  EXPECT_FALSE(edit_->IsPaintedCaretVisible());
  EXPECT_TRUE(redColumns().empty());
  advance(int(CRichEditUI::kCaretBlinkMs));
  EXPECT_FALSE(redColumns().empty());
  // A selection hides it.
  key(win::VK_LEFT, {win::VK_SHIFT});
  EXPECT_FALSE(edit_->IsPaintedCaretVisible());
}

TEST_F(RichEdit, WrapContentHeightFollowsTheText) {
  make();
  edit_->SetText(u"one\rtwo\rthree");
  edit_->SetAttribute(u"height", u"wrap_content");
  const CUISize three = edit_->MeasureContent(180, 1000);
  edit_->SetText(u"one");
  const CUISize one = edit_->MeasureContent(180, 1000);
  EXPECT_GT(one.cy, 0);
  EXPECT_EQ(three.cy, 3 * one.cy);
  edit_->SetText(u"one\rtwo\rthree");
  EXPECT_EQ(edit_->MeasureContent(180, 20).cy, 20);  // capped at what is available
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

TEST_F(RichEdit, WrapContentControlGrowsWithItsLines) {
  setTestDpi(96);
  auto* layout = new CVerticalLayoutUI;
  auto* edit = new CRichEditUI;
  edit->SetAttribute(u"height", u"wrap_content");
  layout->Add(edit);
  host_ = std::make_unique<ManagerHost>(
      ManagerHost::Options{.onCreate = [layout](CWindowManagerUI& m) { m.AttachRoot(layout); }});
  pump();
  const int oneLine = edit->GetPos().GetHeight();
  EXPECT_GT(oneLine, 0);
  edit->SetText(u"1\r2\r3");
  pump();
  EXPECT_EQ(edit->GetPos().GetHeight(), 3 * oneLine);
  // Typed lines: the painting finds the text taller and lays out again.
  edit->SetFocus();
  pump();
  win::injectKey(win::VK_RETURN, true);
  win::injectKey(win::VK_RETURN, false);
  pump();
  host_->manager().Invalidate(RECT{0, 0, 200, 150});
  pump();
  EXPECT_EQ(edit->GetPos().GetHeight(), 4 * oneLine);
}

}  // namespace
}  // namespace UiLib::testing
