// The built-in "Edit" class: typing through the queue, the limit, the
// number filter, read-only, selection messages, margins and the change
// notices and colour requests its parent gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/DateTimePicker.h"
#include "platform/window/EditControl.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/testing/RecordingWindow.h"
#include "support/testing/ManualClock.h"

namespace pw = platform::window;
using platform::window::testing::RecordingWindows;

namespace {

// Fixture for edits that live as children of one recording parent, on a clock the test owns. Input
// is injected and then pumped on the test's own thread, so by the time a helper returns its
// effects on the text and the parent's log can be checked.
class EditControl : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::setClock(&clock_);
    RecordingWindows::instance().reset();
    RecordingWindows::registerClass();
    parent_ = pw::CreateWindowExW(0, u"Recording", u"parent", pw::WS_OVERLAPPEDWINDOW | pw::WS_VISIBLE, 0, 0, 300, 100,
                                  0, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (pw::IsWindow(parent_)) pw::DestroyWindow(parent_);
    // The clock is a member of the fixture, so the pointer given to the window code must be
    // dropped before it dies.
    pw::setClock(nullptr);
  }
  // Makes a child edit with control id 7, passed in the menu argument, and gives it the focus.
  // Injected keys go to the focused window, so type() and key() act on the edit made last.
  pw::HWND edit(pw::DWORD style, const char16_t* text = u"") {
    const pw::HWND w = pw::CreateWindowExW(0, pw::WC_EDITW, text, pw::WS_CHILD | pw::WS_VISIBLE | style, 10, 10, 200,
                                           20, parent_, reinterpret_cast<pw::HMENU>(7), nullptr, nullptr);
    pw::SetFocus(w);
    // Drops what creation and focusing logged, so notices() counts from the first key.
    RecordingWindows::instance().clear();
    return w;
  }
  static std::u16string text(pw::HWND w) { return pw::editState(w)->text; }
  static void type(const std::u16string& keys) {
    for (char16_t c : keys) pw::injectChar(c);
    pw::pumpUntilIdle();
  }
  static void key(int vk) {
    pw::injectKey(vk, true);
    pw::injectKey(vk, false);
    pw::pumpUntilIdle();
  }
  // The notification codes the parent got from the edit, in order.
  std::vector<unsigned> notices(pw::HWND w) {
    // Filters by the edit's handle in lParam, since several edits can share the parent and the id.
    // The low word of wParam is the control id, the high word the code.
    std::vector<unsigned> out;
    for (const auto& m : RecordingWindows::instance().log())
      if (m.window == parent_ && m.message == pw::WM_COMMAND && m.lParam == static_cast<pw::LPARAM>(w)) {
        EXPECT_EQ(pw::LOWORD(m.wParam), 7);
        out.push_back(pw::HIWORD(m.wParam));
      }
    return out;
  }

  vantel::testing::ManualClock clock_;
  pw::HWND parent_ = 0;
};

TEST_F(EditControl, TypingBackspaceAndCaretKeysEditTheTextAndNotifyTheParent) {
  const pw::HWND w = edit(pw::ES_AUTOHSCROLL);
  type(u"ab");
  key(pw::VK_BACK);
  type(u"c");
  EXPECT_EQ(text(w), u"ac");
  // Four edits, a, b, Backspace and c, each give EN_UPDATE and then EN_CHANGE, hence eight codes.
  EXPECT_EQ(notices(w), (std::vector<unsigned>{pw::EN_UPDATE, pw::EN_CHANGE, pw::EN_UPDATE, pw::EN_CHANGE,
                                               pw::EN_UPDATE, pw::EN_CHANGE, pw::EN_UPDATE, pw::EN_CHANGE}));
  // Home puts the caret before "ac", so Delete takes the a and leaves "c".
  key(pw::VK_HOME);
  key(pw::VK_DELETE);
  EXPECT_EQ(text(w), u"c");
  key(pw::VK_BACK);  // at the start: nothing to remove, no notice
  type(u"\r\t");     // single line: Return and Tab type nothing
  EXPECT_EQ(text(w), u"c");
  // Cleared here so that the two notices counted below belong to the d alone: moving the caret
  // with End gives none.
  RecordingWindows::instance().clear();
  key(pw::VK_END);
  type(u"d");
  EXPECT_EQ(text(w), u"cd");
  EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETTEXTLENGTH, 0, 0), 2);
  EXPECT_EQ(notices(w).size(), 2u);
}

TEST_F(EditControl, LimitNumberFilterAndReadOnlyRefuseInput) {
  const pw::HWND limited = edit(0);
  pw::SendMessageW(limited, pw::EM_LIMITTEXT, 3, 0);
  type(u"abcde");
  EXPECT_EQ(text(limited), u"abc");
  // With a limit of 3, d and e are refused, and a refused character ends the log with EN_MAXTEXT
  // instead of a change.
  EXPECT_EQ(notices(limited).back(), pw::EN_MAXTEXT);
  pw::SendMessageW(limited, pw::WM_SETTEXT, 0, reinterpret_cast<pw::LPARAM>(u"12345"));  // the limit is for typing
  EXPECT_EQ(text(limited), u"12345");

  const pw::HWND numbers = edit(0);
  // The style is added after creation, so the filter has to heed the window's current style.
  pw::SetWindowLongPtrW(numbers, pw::GWL_STYLE, pw::GetWindowLongPtrW(numbers, pw::GWL_STYLE) | pw::ES_NUMBER);
  type(u"1a2-3");
  EXPECT_EQ(text(numbers), u"123");

  const pw::HWND readOnly = edit(0, u"keep");
  pw::SendMessageW(readOnly, pw::EM_SETREADONLY, 1, 0);
  type(u"x");
  key(pw::VK_DELETE);
  EXPECT_EQ(text(readOnly), u"keep");
  EXPECT_TRUE(pw::GetWindowLongPtrW(readOnly, pw::GWL_STYLE) & pw::ES_READONLY);
}

TEST_F(EditControl, SelectionMarginsPasswordAndClicks) {
  const pw::HWND w = edit(pw::ES_PASSWORD, u"hello");
  EXPECT_EQ(pw::editState(w)->passwordChar, u'*');
  pw::SendMessageW(w, pw::EM_SETPASSWORDCHAR, u'#', 0);
  EXPECT_EQ(pw::SendMessageW(w, pw::EM_GETPASSWORDCHAR, 0, 0), u'#');
  pw::SendMessageW(w, pw::EM_SETSEL, 0, -1);
  // Both start at 9, a value the edit would not report, so an output left unwritten fails the
  // checks.
  pw::DWORD start = 9, end = 9;
  const auto both =
      pw::SendMessageW(w, pw::EM_GETSEL, reinterpret_cast<pw::WPARAM>(&start), reinterpret_cast<pw::LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  // The return value packs the start into the low word and the end into the high word: 0 and 5
  // give 5 << 16.
  EXPECT_EQ(both, 5 << 16);
  type(u"x");  // replaces the selection
  EXPECT_EQ(text(w), u"x");
  // The low word is the left margin, 2, and the high word the right, 3. The click below counts
  // from that 2.
  pw::SendMessageW(w, pw::EM_SETMARGINS, pw::EC_LEFTMARGIN | pw::EC_RIGHTMARGIN, 0x00030002);
  EXPECT_EQ(pw::SendMessageW(w, pw::EM_GETMARGINS, 0, 0), 0x00030002);
  pw::SendMessageW(w, pw::WM_SETTEXT, 0, reinterpret_cast<pw::LPARAM>(u"abcdef"));
  // A click puts the caret at the nearest character boundary from the margin.
  pw::SendMessageW(w, pw::WM_LBUTTONDOWN, 0, 2 + 3 * pw::kEditCharWidth + 1);
  // The click lies one pixel past the boundary after the third character, so it rounds back to 3,
  // and start equals end because a click leaves no selection.
  EXPECT_EQ(pw::editState(w)->selStart, 3);
  EXPECT_EQ(pw::editState(w)->selEnd, 3);
  // A point far past the text is held to its length, 6.
  pw::SendMessageW(w, pw::WM_LBUTTONDOWN, 0, 500);
  EXPECT_EQ(pw::editState(w)->selEnd, 6);
  pw::SendMessageW(w, pw::WM_SETFONT, 0x1234, 1);
  EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETFONT, 0, 0), 0x1234);
}

TEST_F(EditControl, PaintingAsksTheParentForColoursAndKeepsTheBrush) {
  const pw::HWND w = edit(0);
  // The parent's answer to the colour request is what the edit keeps as its brush.
  RecordingWindows::instance().answer(pw::WM_CTLCOLOREDIT, 0x55, parent_);
  pw::InvalidateRect(w, nullptr, true);
  pw::pumpUntilIdle();
  EXPECT_GE(pw::editState(w)->colourRequests, 1);
  EXPECT_EQ(pw::editState(w)->colourBrush, 0x55);
  pw::SendMessageW(w, pw::EM_SETREADONLY, 1, 0);
  pw::InvalidateRect(w, nullptr, true);
  pw::pumpUntilIdle();
  // No answer was set for that request, so 0 replaces the earlier 0x55.
  EXPECT_EQ(pw::editState(w)->colourBrush, 0);  // read-only asks with the static request
  pw::DestroyWindow(w);
  // The edit's state goes with its window, so pointers from editState() must not be kept past
  // DestroyWindow.
  EXPECT_FALSE(pw::editState(w));
}

}  // namespace

namespace {

// The built-in date picker: the date it is given and picked, "none", and the
// local time a test fixes.
TEST(DateTimePicker, HoldsTheDateItIsGivenOrPicked) {
  pw::SYSTEMTIME fixed;
  fixed.wYear = 2030;
  fixed.wMonth = 7;
  fixed.wDay = 9;
  // Set before the picker exists, so that its starting date is known.
  pw::setLocalTimeForTesting(fixed);
  const pw::HWND w = pw::CreateWindowExW(0, pw::DATETIMEPICK_CLASSW, nullptr, pw::WS_POPUP, 0, 0, 100, 20, 0, nullptr,
                                         nullptr, nullptr);
  ASSERT_NE(w, pw::HWND(0));
  pw::SYSTEMTIME got;
  // The result tells whether there is a date: 0 when one was written to got, 1 after GDT_NONE.
  EXPECT_EQ(pw::SendMessageW(w, pw::DTM_GETSYSTEMTIME, 0, reinterpret_cast<pw::LPARAM>(&got)), 0);
  EXPECT_EQ(got.wYear, 2030);  // starts at the local time
  pw::SYSTEMTIME set = fixed;
  set.wDay = 20;
  EXPECT_EQ(pw::SendMessageW(w, pw::DTM_SETSYSTEMTIME, pw::GDT_VALID, reinterpret_cast<pw::LPARAM>(&set)), 1);
  pw::SendMessageW(w, pw::DTM_GETSYSTEMTIME, 0, reinterpret_cast<pw::LPARAM>(&got));
  EXPECT_EQ(got.wDay, 20);
  set.wMonth = 1;
  EXPECT_TRUE(pw::pickDateForTesting(w, set));
  pw::SendMessageW(w, pw::DTM_GETSYSTEMTIME, 0, reinterpret_cast<pw::LPARAM>(&got));
  EXPECT_EQ(got.wMonth, 1);
  pw::SendMessageW(w, pw::DTM_SETSYSTEMTIME, pw::GDT_NONE, 0);
  EXPECT_EQ(pw::SendMessageW(w, pw::DTM_GETSYSTEMTIME, 0, reinterpret_cast<pw::LPARAM>(&got)), 1);
  pw::DestroyWindow(w);
  EXPECT_FALSE(pw::pickDateForTesting(w, set));
  // The fixed time outlives the picker, so it is lifted here or later tests would still read 2030.
  pw::setLocalTimeForTesting(std::nullopt);
  pw::GetLocalTime(&got);
  EXPECT_GE(got.wYear, 2024);  // the real clock again
}

}  // namespace
