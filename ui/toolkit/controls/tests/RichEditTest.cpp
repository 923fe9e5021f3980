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
#include "ui/testing/PythonReference.h"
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

// Keeps the type name of each notification it receives, in order of arrival, so a test can count
// one kind by name. The list only grows; a test that opens several windows has to clear it before
// relying on a fresh count.
class Notifications : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override { types.push_back(std::u16string(n.type.GetData())); }
  int count(const std::u16string& type) const { return int(std::count(types.begin(), types.end(), type)); }
  std::vector<std::u16string> types;
};

// Fixture whose helpers are public because the lambdas in the Enter and Tab table call them
// through a plain RichEdit reference, which protected members would not allow. Input is injected
// and then pumped, so state is read only after the messages have been handled.
class RichEdit : public ManagerTest {
 public:
  // A window with the rich edit (attributes applied before it joins) above a button.
  void make(const std::vector<std::pair<const char16_t*, const char16_t*>>& attributes = {}) {
    // At 96 DPI the positions given as attributes equal client pixels, which the fixed click
    // points and the pixel scans below rely on.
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
    // Each test starts with no control focused, whatever opening the window did. The typing, hint
    // and caret tests check the unfocused state first and would otherwise depend on the initial
    // focus.
    host_->manager().SetFocus(nullptr);
    pump();
  }
  void TearDown() override {
    // The window goes first, while notes_, which its manager was given as a notifier, still
    // exists. The module overrides are global, so they are reset here too: a test that stops early
    // after hiding a library would otherwise leave it hidden for the next one.
    host_.reset();
    platform::module::resetOverridesForTesting();
    ManagerTest::TearDown();
  }
  // The point lies inside the edit's 10,10,190,90 rectangle, so focus arrives through a real
  // click, which also places the caret.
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
    // The modifiers come up only after the pump above has handled the key's down and up, so both
    // are processed with the modifiers still held.
    for (int k : held) win::injectKey(k, false);
    pump();
  }
  std::u16string text() const { return std::u16string(edit_->GetText().GetData()); }
  // The cast is unchecked, so it relies on the host's services being a PlainTextServices. The host
  // is not tested for null either: call this only once the edit has joined a window with the
  // text-services library present.
  ts::PlainTextServices* engine() const {
    return static_cast<ts::PlainTextServices*>(edit_->GetHost()->GetTextServices());
  }

  std::unique_ptr<ManagerHost> host_;
  // These plain pointers are overwritten by each make() and never deleted by the fixture. Tests
  // that build their own tree leave them null, so text() and engine() cannot be used there.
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
  // One notice per character of the eight in "hi there". The count runs from the start of the
  // test, so it also shows that the unfocused "lost" sent none.
  EXPECT_EQ(notes_.count(u"textchanged"), 8);
  // Backspace removes the last "e", leaving "hi ther"; Left puts the caret before the "r", so the
  // "E" lands between "the" and "r".
  key(win::VK_BACK);
  key(win::VK_LEFT);
  type(u"E");
  EXPECT_EQ(text(), u"hi theEr");
}

// Each case types "a", performs its action, then types "b", so the final text shows whether the
// action put something between them. The count of "return" notices tells an Enter handed to the
// owner (1) from one inserted as a line or ignored (0).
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
    // The recorder belongs to the fixture and outlives the window, so without this a "return" from
    // an earlier case would be counted again.
    notes_.types.clear();
    make(c.attributes);
    focus();
    type(u"a");
    c.act(*this);
    type(u"b");
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(notes_.count(u"return"), c.returns);
    // Closing the window here keeps two from being open at once: the assignment in make() builds
    // the new host before it destroys the old one.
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
  // The services hand back a BSTR that the caller must free, so the text is copied into a string
  // for the comparison before SysFreeString. Reading below the control's GetText shows the raw
  // vertical tab, which GetText turns into a carriage return.
  edit_->GetHost()->GetTextServices()->TxGetText(&raw);
  EXPECT_EQ(std::u16string(raw), std::u16string(u"a\vb"));
  platform::com::SysFreeString(raw);
  EXPECT_EQ(text(), u"a\rb");
  EXPECT_EQ(edit_->GetLineCount(), 2);
}

// Zero, negative and empty limits all fall back to 32767, while "3" cuts the initial "abcdef" to
// "abc". The maximum is asked of both the control and its host, since the two must agree.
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
  // GetText answers from the host, so it is empty here although the text was stored; the qualified
  // CControlUI call below reads that stored copy. Messages to the services report S_FALSE rather
  // than failing.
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
  // Back to the top, so that the Ctrl turn is measured from 0 and can be compared directly with
  // three times oneStep.
  edit_->SetScrollPos(CUISize(0, 0));
  pump();
  win::injectKey(win::VK_CONTROL, true);
  pump();
  win::injectMouseWheel(-120, at.x, at.y);
  pump();
  win::injectKey(win::VK_CONTROL, false);
  pump();
  // Three lines may be more than the text can scroll, in which case the position stops at the
  // range; the smaller of the two is expected.
  EXPECT_EQ(bar->GetScrollPos(), std::min(3 * oneStep, bar->GetScrollRange()));
  host_.reset();

  // The same long text that wrapped into more than two lines must stay on a single one when
  // automatic horizontal scrolling is on.
  make({{u"autohscroll", u"true"}});
  edit_->SetText(longText.c_str());
  EXPECT_EQ(edit_->GetLineCount(), 1);
}

TEST_F(RichEdit, PressEndingOverAnotherControlStillReleasesTheText) {
  make({{u"text", u"select me"}});
  move(*host_, {30, 30});
  press(*host_, {30, 30}, win::MouseButton::Left, true);
  EXPECT_TRUE(edit_->GetHost()->IsCaptured());
  // The point is on the button, which spans 10,100 to 190,140, so the release happens away from
  // the edit. It must still reach the edit, or the host and the manager would both keep the mouse
  // captured.
  move(*host_, {50, 120});
  press(*host_, {50, 120}, win::MouseButton::Left, false);
  EXPECT_FALSE(edit_->GetHost()->IsCaptured());
  EXPECT_FALSE(host_->manager().IsCaptured());
}

// The control's own GetText still returns the real text. Only the two outward views hide it: the
// services show six asterisks for the six characters, and the accessibility data sets the
// protected bit and carries no value at all.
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
  // Offsets at which the lines start: "first" takes 0 to 4 and the carriage return 5, so "second"
  // starts at 6. The caret expected below is the end of the text, 5 + 1 + 6 = 12.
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
    // Counts pure red pixels inside the edit, with the alpha byte masked off. Only the hint is
    // given that colour, so a count above zero means the hint was painted. The window is
    // invalidated first so that the surface shows the current state.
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
  // The copy writes no terminator; the name ends properly because bold was zero-initialised.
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
  // The format is not fetched again after the second SetFont: the pointer handed out earlier must
  // show the new font's effects, so the host has to update the same structure in place and clear
  // the old bits, not just add new ones.
  EXPECT_EQ(format->dwEffects & (ts::CFE_BOLD | ts::CFE_ITALIC), 0u);  // 699 is not bold
  platform::gdi::DeleteObject(boldFont);
  platform::gdi::DeleteObject(regularFont);
}

// With both modules hidden the edit joins the window but gets no host: typing is dropped, the text
// reads empty and the line count is 0. The second make() shows that a failed load is not
// remembered once the modules can be found again.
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
  // Lists the columns holding at least one red pixel, from left to right. The inner loop stops at
  // the first hit, so a column appears once and front() is the caret's left edge.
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
  // Advancing the test clock by one blink interval hides the caret and a second one shows it
  // again. The flag and the painted pixels are checked together, so a toggle that did not reach
  // the painting would be caught.
  advance(int(CRichEditUI::kCaretBlinkMs));
  EXPECT_FALSE(edit_->IsPaintedCaretVisible());
  EXPECT_TRUE(redColumns().empty());
  advance(int(CRichEditUI::kCaretBlinkMs));
  EXPECT_FALSE(redColumns().empty());
  // A selection hides it.
  key(win::VK_LEFT, {win::VK_SHIFT});
  EXPECT_FALSE(edit_->IsPaintedCaretVisible());
}

// Three lines must measure exactly three times one line, so the measured height can contain no
// fixed extra. The width of 180 matches the edit's own, and these short lines do not wrap at it.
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

// Builds its own tree because make() gives the edit a fixed floating rectangle. Under a vertical
// layout the height comes from the content, both after SetText and after a typed line.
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

namespace UiLib::testing {
namespace {

// The vertical steps go to the text services as WM_VSCROLL codes: a line is
// the text's line height, a page the client height, the ends 0 and the
// range; the bar shows where the services put the text.
TEST_F(RichEdit, VerticalStepsMoveByLinesAndPagesOfTheText) {
  make({{u"vscrollbar", u"true"}});
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += (i ? u"\r" : u"") + std::u16string(u"line ") + char16_t(u'a' + i % 26);
  edit_->SetText(text.c_str());
  pump();
  ts::LONG minimum = 0, maximum = 0, position = 0, page = 0;
  ts::BOOL enabled = 0;
  engine()->TxGetVScroll(&minimum, &maximum, &position, &page, &enabled);
  // The maximum is the height of the whole text, so with 30 equal lines it must divide evenly and
  // the quotient is the line height. The furthest scroll position is the maximum less one page.
  ASSERT_EQ(maximum % 30, 0);
  const int line = int(maximum) / 30, range = int(maximum - page);
  ASSERT_GT(line, 0);
  ASSERT_EQ(page, 80);
  // Leaves enough room that the line and page steps in the table are not cut short at the end;
  // otherwise their exact positions would not hold.
  ASSERT_GT(range, 2 * line + page);
  CScrollBarUI* bar = edit_->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  struct Step {
    const char* name;
    void (CRichEditUI::*step)();
    int position;
  };
  // The steps run in sequence on one control, each starting where the last one ended, so they
  // cannot be reordered. Page up from one line down, for example, would go above the top and stops
  // at 0.
  const Step steps[] = {
      {"line down", &CRichEditUI::LineDown, line},
      {"line down", &CRichEditUI::LineDown, 2 * line},
      {"line up", &CRichEditUI::LineUp, line},
      {"page down", &CRichEditUI::PageDown, line + 80},
      {"page up", &CRichEditUI::PageUp, line},
      {"page up at the top", &CRichEditUI::PageUp, 0},
      {"end", &CRichEditUI::EndDown, range},
      {"line down at the end", &CRichEditUI::LineDown, range},
      {"page up from the end", &CRichEditUI::PageUp, range - 80},
      {"home", &CRichEditUI::HomeUp, 0},
      {"line up at the top", &CRichEditUI::LineUp, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (edit_->*s.step)();
    engine()->TxGetVScroll(&minimum, &maximum, &position, &page, &enabled);
    EXPECT_EQ(position, s.position);
    EXPECT_EQ(bar->GetScrollPos(), s.position);
  }
}

// The horizontal steps as WM_HSCROLL codes on a line that does not wrap: a
// step is the font's average character width, a page the client width, the
// ends 0 and the widest line less the page.
TEST_F(RichEdit, HorizontalStepsMoveByCharactersAndPagesOfTheLine) {
  make({{u"hscrollbar", u"true"}, {u"autohscroll", u"true"}});
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += u"a long line that runs on ";
  edit_->SetText(text.c_str());
  pump();
  ts::LONG minimum = 0, maximum = 0, position = 0, page = 0;
  ts::BOOL enabled = 0;
  engine()->TxGetHScroll(&minimum, &maximum, &position, &page, &enabled);
  const int width = int(page), range = int(maximum - page);
  ASSERT_GT(width, 0);
  // The edit sets no font of its own, so a character step is measured in the manager's default
  // font.
  TFontRecordUI* font = host_->manager().GetDefaultFontRecord();
  ASSERT_GT(font->metrics.tmAveCharWidth, 0);
  const int step = font->metrics.tmAveCharWidth;
  ASSERT_GT(range, 2 * step + width);
  CScrollBarUI* bar = edit_->GetHorizontalScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsVisible());
  struct Step {
    const char* name;
    void (CRichEditUI::*step)();
    int position;
  };
  const Step steps[] = {
      {"line right", &CRichEditUI::LineRight, step}, {"line right", &CRichEditUI::LineRight, 2 * step},
      {"line left", &CRichEditUI::LineLeft, step},   {"page right", &CRichEditUI::PageRight, step + width},
      {"page left", &CRichEditUI::PageLeft, step},   {"page left at the start", &CRichEditUI::PageLeft, 0},
      {"end", &CRichEditUI::EndRight, range},        {"line right at the end", &CRichEditUI::LineRight, range},
      {"home", &CRichEditUI::HomeLeft, 0},           {"line left at the start", &CRichEditUI::LineLeft, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (edit_->*s.step)();
    engine()->TxGetHScroll(&minimum, &maximum, &position, &page, &enabled);
    EXPECT_EQ(position, s.position);
    EXPECT_EQ(bar->GetScrollPos(), s.position);
  }
}

// A rich edit that notes the text services' notifications.
class NotedEdit : public CRichEditUI {
 public:
  // The range is copied out during the call, so nothing depends on the notice's structure
  // afterwards. Every notice then goes on to the base class, so the control behaves as it would
  // without the recording.
  void OnTextServicesNotify(uint32_t code, void* data) override {
    if (code == ts::EN_SELCHANGE && data) {
      const auto* change = static_cast<const ts::SELCHANGE*>(data);
      changes.push_back({int(change->chrg.cpMin), int(change->chrg.cpMax)});
    }
    CRichEditUI::OnTextServicesNotify(code, data);
  }
  std::vector<std::pair<int, int>> changes;
};

// The selection of a text of three lines: its offsets, its text across a
// line end, the whole text, a keyboard selection, and the selection-change
// notices that DoInit asks for (and EnableSelectionEvents asks for again).
TEST_F(RichEdit, SelectionOffsetsTextAndChangeNotices) {
  setTestDpi(96);
  auto* root = new CContainerUI;
  auto* edit = new NotedEdit;
  edit->SetAttribute(u"float", u"true");
  edit->SetAttribute(u"pos", u"10,10,190,90");
  root->Add(edit);
  host_ = std::make_unique<ManagerHost>(
      ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  ASSERT_NE(edit->GetHost(), nullptr);
  edit->SetText(u"alpha\rbeta\rgamma");
  edit->changes.clear();
  // Sets the selection by a message straight to the services, with the offsets as given, so
  // reversed and oversized ranges reach them unchanged.
  const auto select = [edit](int from, int to) {
    ts::CHARRANGE range{from, to};
    LRESULT unused = 0;
    edit->SendToTextServices(ts::EM_EXSETSEL, 0, LPARAM(&range), &unused);
  };
  struct Case {
    int from, to;
    int start, end;
    std::u16string text;
  };
  // In "alpha", "beta", "gamma" the lines start at 0, 6 and 11 and the text is 16 long, each
  // carriage return counting as one. So 3..9 crosses a line end, 9..3 comes back in ascending
  // order, 0..-1 means the whole text, and 14..40 is cut to 14..16.
  const Case cases[] = {
      {3, 9, 3, 9, u"ha\rbet"},
      {9, 3, 3, 9, u"ha\rbet"},
      {7, 7, 7, 7, u""},
      {11, 16, 11, 16, u"gamma"},
      {0, -1, 0, 16, u"alpha\rbeta\rgamma"},
      {14, 40, 14, 16, u"ma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    select(c.from, c.to);
    int start = -1, end = -1;
    edit->GetSelection(start, end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(std::u16string(edit->GetSelectedText().GetData()), c.text);
    ASSERT_FALSE(edit->changes.empty());
    EXPECT_EQ(edit->changes.back(), std::make_pair(c.start, c.end));
  }
  edit->SelectAll();
  EXPECT_EQ(std::u16string(edit->GetSelectedText().GetData()), u"alpha\rbeta\rgamma");
  // Shift+Down from the start of "beta" selects to the same column of "gamma".
  host_->manager().SetFocus(edit);
  pump();
  // The caret goes to column 0 of "beta". Shift+Down extends to column 0 of "gamma", offset 11, so
  // the selection is "beta" and its carriage return.
  select(6, 6);
  key(win::VK_DOWN, {win::VK_SHIFT});
  EXPECT_EQ(std::u16string(edit->GetSelectedText().GetData()), u"beta\r");
  // Without the event mask no notice comes; asking again brings them back.
  LRESULT unused = 0;
  edit->SendToTextServices(ts::EM_SETEVENTMASK, 0, 0, &unused);
  const size_t before = edit->changes.size();
  select(1, 2);
  EXPECT_EQ(edit->changes.size(), before);
  edit->EnableSelectionEvents();
  select(2, 4);
  // Exactly one more than before: the change made while the mask was 0 is not delivered late, and
  // asking again does not double the notices.
  ASSERT_EQ(edit->changes.size(), before + 1);
  EXPECT_EQ(edit->changes.back(), std::make_pair(2, 4));
  // Without a host there is no selection.
  NotedEdit loose;
  // Starting from -1 shows that GetSelection writes both values even without a host, instead of
  // leaving the caller's variables untouched.
  int start = -1, end = -1;
  loose.GetSelection(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(loose.GetSelectedText().IsEmpty());
}

// Children: a floating child is placed at its float position inside the
// edit and painted clipped to the edit (numpy's picture: red exactly where
// the child and the edit overlap); the caret blink toggles on demand.
TEST_F(RichEdit, AFloatingChildIsPlacedAtItsPositionAndClippedToTheEdit) {
  // The backgrounds are white and green so that red can come only from the child. Its position is
  // relative to the edit's corner at 10,10, so 150,60,230,120 becomes 160,70,240,130 in the
  // window.
  make({{u"bkcolor", u"#FFFFFFFF"}});
  auto* child = new CControlUI;
  child->SetAttribute(u"float", u"true");
  child->SetAttribute(u"pos", u"150,60,230,120");
  child->SetBkColor(0xFFFF0000);
  edit_->Add(child);
  root_->SetBkColor(0xFF00FF00);
  host_->manager().Invalidate(RECT{0, 0, 200, 150});
  pump();
  EXPECT_EQ(child->GetPos().left, 160);
  EXPECT_EQ(child->GetPos().top, 70);
  EXPECT_EQ(child->GetPos().right, 240);
  EXPECT_EQ(child->GetPos().bottom, 130);
  const auto picture = win::readSurface(host_->window());
  ASSERT_TRUE(picture);
  // One character per pixel, row by row, 200 x 150 = 30000 in all, which the script reshapes to
  // the same size. numpyCheck returns an empty string when the picture matches.
  std::string red;
  for (uint32_t y = 0; y < 150; ++y)
    for (uint32_t x = 0; x < 200; ++x) red += (picture->at(x, y) & 0xFFFFFF) == 0xFF0000 ? '1' : '0';
  EXPECT_EQ(numpyCheck(R"(
got = np.array([c == '1' for c in sys.argv[1]]).reshape(150, 200)
want = np.zeros((150, 200), bool)
want[70:90, 160:190] = True  # the child (160..240, 70..130) within the edit (10..190, 10..90)
assert (got == want).all(), np.argwhere(got != want)[:5].tolist()
print('ok')
)",
                       {red}),
            "");
  // The starting phase is not assumed, only that one toggle changes it and a second brings it
  // back.
  const bool phase = edit_->IsPaintedCaretVisible();
  edit_->ToggleCaretBlink();
  EXPECT_NE(edit_->IsPaintedCaretVisible(), phase);
  edit_->ToggleCaretBlink();
  EXPECT_EQ(edit_->IsPaintedCaretVisible(), phase);
}

}  // namespace
}  // namespace UiLib::testing
