// The edit control on the window stand-in: the native window it makes on
// focus, what it hands the native window, the colour requests answered by
// "nativebkcolor", and controls that go away while their native window is up.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/EditControl.h"
#include "platform/window/Injection.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/DateTimeUI.h"
#include "ui/toolkit/controls/DateTimeWnd.h"
#include "ui/toolkit/controls/EditUI.h"
#include "ui/toolkit/controls/EditWnd.h"
#include "ui/toolkit/controls/VerticalLayoutUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

class Edit : public ManagerTest {
 public:
  void make(const std::vector<std::pair<const char16_t*, const char16_t*>>& attributes = {}) {
    setTestDpi(96);
    root_ = new CContainerUI;
    edit_ = new CEditUI;
    for (const auto& [name, value] : attributes) edit_->SetAttribute(name, value);
    edit_->SetAttribute(u"float", u"true");
    edit_->SetAttribute(u"pos", u"10,10,190,40");
    button_ = new CButtonUI;
    button_->SetAttribute(u"float", u"true");
    button_->SetAttribute(u"pos", u"10,100,190,140");
    root_->Add(edit_);
    root_->Add(button_);
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root_); }});
    pump();
    host_->manager().SetFocus(nullptr);
    pump();
  }
  void TearDown() override {
    host_.reset();
    ManagerTest::TearDown();
  }
  HWND native() const { return edit_->GetNativeWindowHandle(); }

  std::unique_ptr<ManagerHost> host_;
  CContainerUI* root_ = nullptr;
  CEditUI* edit_ = nullptr;
  CButtonUI* button_ = nullptr;
};

TEST_F(Edit, FocusMakesANativeWindowOverTheTextAreaAndLosingItEndsIt) {
  make({{u"text", u"abc"}, {u"maxchar", u"7"}, {u"password", u"true"}, {u"readonly", u"true"}});
  EXPECT_EQ(native(), HWND(0));
  click(*host_, {50, 25});
  ASSERT_NE(native(), HWND(0));
  const auto state = win::editState(native());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->text, u"abc");
  EXPECT_EQ(state->limit, 7);
  EXPECT_EQ(state->passwordChar, u'*');
  EXPECT_EQ(state->leftMargin, 0);
  EXPECT_FALSE(state->modified);
  EXPECT_TRUE(win::GetWindowLongPtrW(native(), win::GWL_STYLE) & win::ES_READONLY);
  EXPECT_EQ(win::GetParent(native()), host_->window());
  RECT r{};
  win::GetWindowRect(native(), &r);
  POINT origin{0, 0};
  win::ClientToScreen(host_->window(), &origin);
  // The text area: the control less its padding (4, 3), cut to the text
  // height and centred.
  EXPECT_EQ(r.left - origin.x, 14);
  EXPECT_EQ(r.right - origin.x, 186);
  EXPECT_GE(r.top - origin.y, 13);
  EXPECT_LE(r.bottom - origin.y, 37);
  edit_->SetText(u"hello");  // reaches the native window
  EXPECT_EQ(win::editState(native())->text, u"hello");

  click(*host_, {50, 120});
  pump();
  EXPECT_EQ(native(), HWND(0));
  EXPECT_EQ(CUIString(edit_->GetText()), u"hello");
}

TEST_F(Edit, NativeBackgroundColourAnswersTheColourRequests) {
  struct Case {
    const char16_t* colour;
    bool brush;
  };
  for (const Case c : {Case{u"#FFFFFFFF", false}, Case{u"#FF102030", true}}) {
    make({{u"nativebkcolor", c.colour}});
    click(*host_, {50, 25});
    ASSERT_NE(native(), HWND(0));
    win::InvalidateRect(native(), nullptr, true);
    pump();
    const auto state = win::editState(native());
    ASSERT_TRUE(state);
    EXPECT_GE(state->colourRequests, 1);
    EXPECT_EQ(state->colourBrush != 0, c.brush);
    host_.reset();
  }
}

TEST_F(Edit, AControlDeletedWithItsNativeWindowUpTakesTheWindowFirst) {
  make();
  click(*host_, {50, 25});
  const HWND window = native();
  ASSERT_NE(window, HWND(0));
  root_->Remove(edit_);  // the container deletes the control
  pump();                // a WM_CLOSE posted on the way finds no window
  EXPECT_FALSE(win::IsWindow(window));
  // Hiding a focused field ends its native window through the focus.
  make();
  click(*host_, {50, 25});
  ASSERT_NE(native(), HWND(0));
  edit_->SetVisible(false);
  pump();
  EXPECT_EQ(native(), HWND(0));
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

// A window size change while the native editor (the edit's window, the
// date control's picker) is open hands the focus over again: the editor
// loses the keyboard focus and closes, so none stays over the place the
// control had. The edit, a tab stop, gets the focus back after the layout
// and opens a new editor over its new place.
TEST_F(Edit, AWindowSizeChangeClosesTheNativeEditorOverTheOldPlace) {
  struct Case {
    const char* what;
    bool edit;  // else the date control
  };
  for (const Case c : {Case{"edit", true}, Case{"date", false}}) {
    SCOPED_TRACE(c.what);
    setTestDpi(96);
    auto* layout = new CVerticalLayoutUI;
    layout->Add(new CControlUI);  // flexible: the window's height moves what follows
    CControlUI* control = c.edit ? static_cast<CControlUI*>(new CEditUI) : new CDateTimeUI;
    control->SetFixedHeight(30);
    layout->Add(control);
    auto* below = new CButtonUI;
    below->SetFixedHeight(20);
    layout->Add(below);
    host_ = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [layout](CWindowManagerUI& m) { m.AttachRoot(layout); }});
    pump();
    const auto editor = [&]() -> HWND {
      if (c.edit) return static_cast<CEditUI*>(control)->GetNativeWindowHandle();
      CDateTimeWnd* picker = static_cast<CDateTimeUI*>(control)->GetPicker();
      return picker ? picker->GetHWND() : HWND(0);
    };
    const CUIRect before = control->GetPos();
    click(*host_, {50, (before.top + before.bottom) / 2});
    const HWND opened = editor();
    ASSERT_NE(opened, HWND(0));
    win::SetWindowPos(host_->window(), 0, 0, 0, 200, 250, win::SWP_NOMOVE | win::SWP_NOZORDER);
    pump();
    const CUIRect after = control->GetPos();
    ASSERT_EQ(after.top, before.top + 100);
    EXPECT_FALSE(win::IsWindow(opened));
    const HWND now = editor();
    EXPECT_EQ(now != HWND(0), c.edit);
    if (now) {
      RECT r{};
      win::GetWindowRect(now, &r);
      POINT origin{0, 0};
      win::ClientToScreen(host_->window(), &origin);
      EXPECT_GE(r.top - origin.y, after.top);
      EXPECT_LE(r.bottom - origin.y, after.bottom);
      EXPECT_EQ(host_->manager().GetFocus(), control);
    }
    host_.reset();
  }
}

}  // namespace
}  // namespace UiLib::testing
