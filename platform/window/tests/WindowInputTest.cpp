// Input of class windows through injection: hit testing in z-order, capture,
// activation by clicks, double clicks, hover and leave on the clock, keys,
// touch frames, carets, tool-tip windows, the input-method calls and the
// built-in module "user32.dll".
#include <gtest/gtest.h>

#include "platform/module/Module.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Imm.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/ToolTips.h"
#include "platform/window/Touch.h"
#include "platform/window/User32Module.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "platform/window/testing/RecordingWindow.h"
#include "support/testing/ManualClock.h"

namespace pw = platform::window;
using platform::window::testing::RecordedMessage;
using platform::window::testing::RecordingWindows;

using platform::window::RECT;

namespace {

// Runs each test against a hand-driven clock and windows that log what they receive. The usual
// course is to make windows, call clear() to drop the messages of their creation, inject input,
// pump, and compare the log. Time moves only when a test advances the clock, so hover and
// double-click limits can be checked to the millisecond.
class WindowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::setClock(&clock_);
    // The recorder is one instance shared by all tests of the process, so it is reset before each
    // of them.
    RecordingWindows::instance().reset();
    RecordingWindows::registerClass();
    // Class style 0 lacks CS_DBLCLKS, which the double-click test needs as its counterpart to the
    // default class.
    RecordingWindows::registerClass(u"NoDoubleClicks", 0);
  }
  // Windows that a test destroyed itself, or that went with their parent, are skipped by IsWindow.
  // The clock is taken out last, while clock_ still exists, so no pointer to a dead member stays
  // installed.
  void TearDown() override {
    for (pw::HWND w : made_)
      if (pw::IsWindow(w)) pw::DestroyWindow(w);
    pw::setClock(nullptr);
  }
  // Takes edges and passes on a size, so RECT{100, 100, 200, 200} becomes 100 by 100. With a
  // WS_CHILD style the position counts from the parent's client area.
  pw::HWND make(RECT r, pw::DWORD style = pw::WS_POPUP | pw::WS_VISIBLE, pw::HWND parent = 0,
                const char16_t* cls = u"Recording", pw::DWORD exStyle = 0) {
    const pw::HWND w = pw::CreateWindowExW(exStyle, cls, nullptr, style, r.left, r.top, r.right - r.left,
                                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    made_.push_back(w);
    return w;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  static void pump() { ASSERT_TRUE(pw::pumpUntilIdle()); }
  // Pumps first, as messages still queued would otherwise arrive after the log was emptied and be
  // counted as results of the next step.
  static void clear() {
    pump();
    RecordingWindows::instance().clear();
  }
  // The mouse messages a window got: "513@(5,6)".
  static std::vector<std::string> mouse(pw::HWND w) {
    // The two ranges rely on the numeric order of the message constants. WM_SETCURSOR,
    // WM_NCHITTEST and WM_MOUSEACTIVATE lie outside them, so tests can compare the complete list
    // without those.
    std::vector<std::string> out;
    for (const RecordedMessage& m : RecordingWindows::instance().log())
      if (m.window == w && ((m.message >= pw::WM_MOUSEMOVE && m.message <= pw::WM_MOUSEWHEEL) ||
                            (m.message >= pw::WM_NCMOUSEMOVE && m.message <= pw::WM_NCRBUTTONDBLCLK) ||
                            m.message == pw::WM_MOUSEHOVER || m.message == pw::WM_MOUSELEAVE))
        out.push_back(std::to_string(m.message) + "@(" + std::to_string(pw::GET_X_LPARAM(m.lParam)) + "," +
                      std::to_string(pw::GET_Y_LPARAM(m.lParam)) + ")");
    return out;
  }
  static std::string at(pw::UINT message, int x, int y) {
    return std::to_string(message) + "@(" + std::to_string(x) + "," + std::to_string(y) + ")";
  }
  // The clock counts microseconds, so 299 ms become 299000. The pump afterwards delivers whatever
  // has fallen due.
  void advance(int ms) {
    clock_.advance(int64_t{ms} * 1000);
    pump();
  }

  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  vantel::testing::ManualClock clock_;
  std::vector<pw::HWND> made_;
};

using S = std::vector<std::string>;

// Creation order makes the z-order here, with later windows on top. The tip therefore lies above
// both other top-level windows and has to be passed through by hit testing.
TEST_F(WindowInput, MouseInputGoesToTheTopmostWindowUnderThePointChildrenFirst) {
  const pw::HWND below = make(RECT{0, 0, 300, 300});
  const pw::HWND above = make(RECT{100, 100, 200, 200});
  const pw::HWND child = make(RECT{10, 10, 30, 30}, pw::WS_CHILD | pw::WS_VISIBLE, above);
  const pw::HWND transparent = make(RECT{150, 150, 250, 250}, pw::WS_POPUP | pw::WS_VISIBLE, 0, u"tooltips_class32");
  // On the screen this covers 150 to 170 both ways, so the point (155, 155) of the last case lies
  // in it and in the tip, yet belongs to the parent.
  const pw::HWND disabledChild = make(RECT{50, 50, 70, 70}, pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_DISABLED, above);
  (void)transparent;
  clear();
  struct Case {
    int x, y;
    pw::HWND window;
    std::string message;
  };
  // Expected points are client coordinates of the receiver. The child sits at (10, 10) in a window
  // at (100, 100), so its origin is (110, 110) and the screen point (115, 115) becomes (5, 5).
  const std::vector<Case> cases = {
      {50, 50, below, at(pw::WM_MOUSEMOVE, 50, 50)},
      {150, 120, above, at(pw::WM_MOUSEMOVE, 50, 20)},
      {115, 115, child, at(pw::WM_MOUSEMOVE, 5, 5)},
      {160, 160, above, at(pw::WM_MOUSEMOVE, 60, 60)},  // a tip answers HTTRANSPARENT
      {220, 220, below, at(pw::WM_MOUSEMOVE, 220, 220)},
      {155, 155, above, at(pw::WM_MOUSEMOVE, 55, 55)},  // disabled children do not count
  };
  for (const Case& c : cases) {
    RecordingWindows::instance().clear();
    pw::injectMouseMove(c.x, c.y);
    pump();
    EXPECT_EQ(mouse(c.window), S{c.message}) << c.x << "," << c.y;
    // WM_SETCURSOR first, with the hit-test code and the mouse message.
    const auto log = RecordingWindows::instance().log();
    bool cursor = false;
    // The last WM_SETCURSOR decides if several came. Its lParam holds the hit-test code in the low
    // word and the triggering mouse message in the high word.
    for (const RecordedMessage& m : log)
      if (m.window == c.window && m.message == pw::WM_SETCURSOR)
        cursor = m.lParam == pw::MAKELPARAM(static_cast<int>(pw::HTCLIENT), static_cast<int>(pw::WM_MOUSEMOVE));
    EXPECT_TRUE(cursor) << c.x << "," << c.y;
  }
  pw::POINT p;
  ASSERT_TRUE(pw::GetCursorPos(&p));
  EXPECT_EQ(p.x, 155);
  (void)disabledChild;
  // A window region leaves the rest of the window to what lies below.
  pw::setWindowRegion(above, std::vector<RECT>{RECT{0, 0, 50, 100}}, true);
  RecordingWindows::instance().clear();
  // The region keeps only the screen columns 100 to 150 of the upper window. This point is (70,
  // 20) in its coordinates, inside its rectangle but outside the region, so the window below gets
  // it.
  pw::injectMouseMove(170, 120);
  pump();
  EXPECT_EQ(mouse(below), S{at(pw::WM_MOUSEMOVE, 170, 120)});
  // A non-client answer gives non-client messages at the screen point.
  RecordingWindows::instance().answer(pw::WM_NCHITTEST, pw::HTCAPTION, below);
  RecordingWindows::instance().clear();
  pw::injectMouseMove(20, 30);
  pw::injectMouseButton(pw::MouseButton::Left, true, 20, 30);
  pump();
  EXPECT_EQ(mouse(below), (S{at(pw::WM_NCMOUSEMOVE, 20, 30), at(pw::WM_NCLBUTTONDOWN, 20, 30)}));
  // Ends the press, so the test does not finish with a button held.
  pw::injectMouseButton(pw::MouseButton::Left, false, 20, 30);
}

TEST_F(WindowInput, TheCaptureWindowGetsTheMouseWhereverItIsAndDisabledWindowsNothing) {
  const pw::HWND a = make(RECT{0, 0, 100, 100});
  const pw::HWND b = make(RECT{200, 0, 300, 100});
  clear();
  pw::SetCapture(a);
  // The point lies over b, but the capture sends it to a, translated to a's client area even
  // though it falls outside it.
  pw::injectMouseMove(250, 50);
  pw::injectMouseWheel(-120, 250, 50);
  pump();
  EXPECT_EQ(mouse(a), (S{at(pw::WM_MOUSEMOVE, 250, 50), at(pw::WM_MOUSEWHEEL, 250, 50)}));
  EXPECT_TRUE(mouse(b).empty());
  for (const RecordedMessage& m : RecordingWindows::instance().log()) {
    if (m.message == pw::WM_MOUSEWHEEL) {
      EXPECT_EQ(pw::GET_WHEEL_DELTA_WPARAM(m.wParam), -120);
    }
  }
  RecordingWindows::instance().clear();
  EXPECT_TRUE(pw::ReleaseCapture());
  // Read without a pump: WM_CAPTURECHANGED has to arrive during ReleaseCapture itself, and be the
  // only message.
  EXPECT_EQ(RecordingWindows::instance().messagesOf(a), std::vector<pw::UINT>{pw::WM_CAPTURECHANGED});
  pw::EnableWindow(b, false);
  // Drops what the change of the enabled state itself sent to b, since the check below allows it
  // no message of any kind.
  RecordingWindows::instance().clear();
  pw::injectMouseMove(250, 50);
  pw::injectMouseButton(pw::MouseButton::Left, true, 250, 50);
  pw::injectMouseButton(pw::MouseButton::Left, false, 250, 50);
  pump();
  EXPECT_TRUE(RecordingWindows::instance().messagesOf(b).empty());
}

TEST_F(WindowInput, APressActivatesAsTheWindowsMouseActivateAnswerSays) {
  const pw::HWND other = make(RECT{500, 500, 600, 600});
  const pw::HWND w = make(RECT{0, 0, 100, 100});
  // One row per answer to WM_MOUSEACTIVATE: "activated" tells whether the window becomes active,
  // "eaten" whether the press is withheld from it.
  struct Case {
    pw::LRESULT answer;
    bool activated;
    bool eaten;
  };
  const std::vector<Case> cases = {{pw::MA_ACTIVATE, true, false},
                                   {pw::MA_NOACTIVATE, false, false},
                                   {pw::MA_ACTIVATEANDEAT, true, true},
                                   {pw::MA_NOACTIVATEANDEAT, false, true}};
  for (const Case& c : cases) {
    // Each case has to start with w inactive, or the press would have nothing to activate.
    pw::SetActiveWindow(other);
    RecordingWindows::instance().answer(pw::WM_MOUSEACTIVATE, c.answer, w);
    // Also drops the WM_ACTIVATE that w gets when it loses activation to the other window. Left in
    // the log, it would fail the WA_CLICKACTIVE check below.
    clear();
    pw::injectMouseButton(pw::MouseButton::Left, true, 10, 10);
    pw::injectMouseButton(pw::MouseButton::Left, false, 10, 10);
    pump();
    EXPECT_EQ(pw::GetActiveWindow() == w, c.activated) << c.answer;
    const auto messages = RecordingWindows::instance().messagesOf(w);
    // Exactly one, so the release must not ask again.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), pw::WM_MOUSEACTIVATE), 1) << c.answer;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), pw::WM_LBUTTONDOWN), c.eaten ? 0 : 1) << c.answer;
    if (c.activated) {
      // Activation by a click says so.
      for (const RecordedMessage& m : RecordingWindows::instance().log()) {
        if (m.window == w && m.message == pw::WM_ACTIVATE) {
          EXPECT_EQ(pw::LOWORD(m.wParam), pw::WA_CLICKACTIVE);
        }
      }
    }
    // One second is beyond the double-click time. Without it the next press at the same point
    // would arrive as WM_LBUTTONDBLCLK and the count of WM_LBUTTONDOWN would be wrong.
    clock_.advance(1000 * 1000);  // no double click between the cases
  }
  // A window with WS_EX_NOACTIVATE is never activated by a click.
  const pw::HWND noActivate =
      make(RECT{200, 0, 300, 100}, pw::WS_POPUP | pw::WS_VISIBLE, 0, u"Recording", pw::WS_EX_NOACTIVATE);
  // Showing the new window may have changed the active one, so activation is put elsewhere before
  // the click is judged.
  pw::SetActiveWindow(other);
  pw::injectMouseButton(pw::MouseButton::Left, true, 250, 50);
  pw::injectMouseButton(pw::MouseButton::Left, false, 250, 50);
  pump();
  EXPECT_NE(pw::GetActiveWindow(), noActivate);
}

TEST_F(WindowInput, ASecondPressInTimeAndPlaceOfADoubleClickClassIsADoubleClick) {
  const pw::HWND doubles = make(RECT{0, 0, 100, 100});
  const pw::HWND singles = make(RECT{200, 0, 300, 100}, pw::WS_POPUP | pw::WS_VISIBLE, 0, u"NoDoubleClicks");
  // The second press comes dx, dy pixels and laterMs milliseconds after the first; "second" is the
  // message it must produce.
  struct Case {
    pw::HWND window;
    int dx, dy;
    int laterMs;
    pw::UINT second;
  };
  // The rows sit on both sides of the limits: 2 pixels and 500 ms still make a double click, 3
  // pixels or 501 ms do not. The last row is well inside both, but its class has no double clicks.
  const std::vector<Case> cases = {
      {doubles, 0, 0, 0, pw::WM_LBUTTONDBLCLK}, {doubles, 2, -2, 500, pw::WM_LBUTTONDBLCLK},
      {doubles, 3, 0, 100, pw::WM_LBUTTONDOWN}, {doubles, 0, 0, 501, pw::WM_LBUTTONDOWN},
      {singles, 0, 0, 10, pw::WM_LBUTTONDOWN},
  };
  for (const Case& c : cases) {
    RECT r{};
    pw::GetWindowRect(c.window, &r);
    const int x = r.left + 40, y = r.top + 40;
    // Two seconds keep the first press of this case from pairing with the last press of the case
    // before.
    clock_.advance(2000 * 1000);
    pw::injectMouseButton(pw::MouseButton::Left, true, x, y);
    pw::injectMouseButton(pw::MouseButton::Left, false, x, y);
    // Delivers the first click and drops it from the log without moving the clock, so that only
    // the second press and its release are left to count.
    clear();
    clock_.advance(int64_t{c.laterMs} * 1000);
    pw::injectMouseButton(pw::MouseButton::Left, true, x + c.dx, y + c.dy);
    pw::injectMouseButton(pw::MouseButton::Left, false, x + c.dx, y + c.dy);
    pump();
    const auto m = mouse(c.window);
    ASSERT_EQ(m.size(), 2u);
    // The press is 40 pixels from the window's corner on either window, so the client point is 40
    // plus the offset wherever the window stands.
    EXPECT_EQ(m[0], at(c.second, 40 + c.dx, 40 + c.dy)) << c.dx << " " << c.laterMs;
  }
  // A right press: WM_RBUTTONDOWN; MK_ flags follow the buttons held.
  clear();
  // The left button stays down while the right one is pressed, so the last message must carry both
  // MK_ flags.
  pw::injectMouseButton(pw::MouseButton::Left, true, 10, 10);
  pw::injectMouseButton(pw::MouseButton::Right, true, 10, 10);
  pump();
  const auto log = RecordingWindows::instance().log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, pw::WM_RBUTTONDOWN);
  EXPECT_EQ(log.back().wParam, pw::MK_LBUTTON | pw::MK_RBUTTON);
  // GetKeyState sets the high bit of its 16-bit result for a pressed key, which makes the value
  // negative.
  EXPECT_LT(pw::GetKeyState(pw::VK_RBUTTON), 0);
  pw::injectMouseButton(pw::MouseButton::Right, false, 10, 10);
  pw::injectMouseButton(pw::MouseButton::Left, false, 10, 10);
  // There is no pump after the releases: the key state has to follow the injection itself.
  EXPECT_GE(pw::GetKeyState(pw::VK_RBUTTON), 0);
}

TEST_F(WindowInput, HoverFiresOnTheClockAndLeaveWhenTheCursorGoes) {
  const pw::HWND w = make(RECT{0, 0, 100, 100});
  const pw::HWND other = make(RECT{200, 0, 300, 100});
  // The cursor must be over the window before tracking starts; otherwise the leave is reported at
  // once, as the last part of this test shows.
  pw::injectMouseMove(50, 50);
  clear();
  pw::TRACKMOUSEEVENT track;
  track.dwFlags = pw::TME_HOVER | pw::TME_LEAVE;
  track.hwndTrack = w;
  track.dwHoverTime = 300;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  // One millisecond short of the 300 asked for.
  advance(299);
  EXPECT_TRUE(mouse(w).empty());
  pw::injectMouseMove(52, 48);  // within the hover rectangle: the clock goes on
  pump();
  // 299 + 1 = 300 ms since tracking began. The small move in between did not restart the time, but
  // the hover reports the newer position.
  advance(1);
  EXPECT_EQ(mouse(w), (S{at(pw::WM_MOUSEMOVE, 52, 48), at(pw::WM_MOUSEHOVER, 52, 48)}));
  advance(1000);  // once only
  EXPECT_EQ(mouse(w).size(), 2u);
  // Moving beyond it restarts the hover time.
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  // The move to x = 60 is 8 pixels away and comes after 200 ms. Another 200 ms make 400 since
  // arming but only 200 since the move, so the third entry is the move alone; the hover needs the
  // last 100 ms.
  advance(200);
  pw::injectMouseMove(60, 50);
  advance(200);
  EXPECT_EQ(mouse(w).size(), 3u);
  advance(100);
  EXPECT_EQ(mouse(w).back(), at(pw::WM_MOUSEHOVER, 60, 50));
  // Leaving for another window reports once; the default hover is 400 ms.
  track.dwHoverTime = pw::HOVER_DEFAULT;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  RecordingWindows::instance().clear();
  // One millisecond before the default hover would fire, the cursor goes to the other window. The
  // leave must also drop the pending hover, so the further second adds nothing.
  advance(399);
  pw::injectMouseMove(250, 50);
  pump();
  EXPECT_EQ(mouse(w), S{at(pw::WM_MOUSELEAVE, 0, 0)});
  advance(1000);
  EXPECT_EQ(mouse(w).size(), 1u);
  // Tracking a window the cursor is not over reports the leave at once;
  // cancelling disarms.
  RecordingWindows::instance().clear();
  // The cursor is still at (250, 50), over the other window.
  track.dwFlags = pw::TME_LEAVE;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  pump();
  EXPECT_EQ(mouse(w), S{at(pw::WM_MOUSELEAVE, 0, 0)});
  track.hwndTrack = other;
  track.dwFlags = pw::TME_HOVER;
  track.dwHoverTime = 50;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  // Cancelling names the same window and the same kind of tracking as the request it takes back.
  track.dwFlags = pw::TME_HOVER | pw::TME_CANCEL;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  // Twice the hover time that was asked for, so a request still armed would show.
  advance(100);
  for (const RecordedMessage& m : RecordingWindows::instance().log()) EXPECT_NE(m.message, pw::WM_MOUSEHOVER);
}

TEST_F(WindowInput, KeysGoToTheFocusAndTheKeyStateFollows) {
  const pw::HWND a = make(RECT{0, 0, 100, 100});
  const pw::HWND b = make(RECT{200, 0, 300, 100});
  clear();
  // SetFocus answers the previous holder, which here is the window made last.
  EXPECT_EQ(pw::SetFocus(a), b);  // the last shown window had it
  EXPECT_EQ(RecordingWindows::instance().messagesOf(b).back(), pw::WM_KILLFOCUS);
  EXPECT_EQ(pw::GetActiveWindow(), a);  // focusing activated its top-level window
  RecordingWindows::instance().clear();
  // "pressed" and "toggled" are the high and the low bit of GetKeyState after the step.
  struct Step {
    int key;
    bool down;
    pw::UINT message;
    bool pressed;
    bool toggled;
  };
  // The steps build on each other and expect the toggles to start clear. A press flips the toggle
  // only if the key was up: Caps Lock goes on, stays on at release, goes off at the second press,
  // and the repeat in the fourth step leaves it off. While VK_MENU is held, F arrives as a
  // WM_SYSKEY message.
  const std::vector<Step> steps = {
      {pw::VK_CAPITAL, true, pw::WM_KEYDOWN, true, true},  {pw::VK_CAPITAL, false, pw::WM_KEYUP, false, true},
      {pw::VK_CAPITAL, true, pw::WM_KEYDOWN, true, false}, {pw::VK_CAPITAL, true, pw::WM_KEYDOWN, true, false},
      {pw::VK_CAPITAL, false, pw::WM_KEYUP, false, false}, {pw::VK_MENU, true, pw::WM_SYSKEYDOWN, true, true},
      {'F', true, pw::WM_SYSKEYDOWN, true, true},          {'F', false, pw::WM_SYSKEYUP, false, true},
      {pw::VK_MENU, false, pw::WM_SYSKEYUP, false, true},
  };
  for (const Step& s : steps) {
    RecordingWindows::instance().clear();
    pw::injectKey(s.key, s.down);
    pump();
    const auto log = RecordingWindows::instance().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().window, a);
    EXPECT_EQ(log.front().message, s.message) << s.key;
    EXPECT_EQ(pw::GetKeyState(s.key) < 0, s.pressed) << s.key;
    EXPECT_EQ((pw::GetKeyState(s.key) & 1) != 0, s.toggled) << s.key;
  }
  // The repeat bit of a key held down, the transition bits of a release.
  RecordingWindows::instance().clear();
  pw::injectKey('Q', true);
  pw::injectKey('Q', true);
  pw::injectKey('Q', false);
  pump();
  std::vector<pw::LPARAM> bits;
  for (const RecordedMessage& m : RecordingWindows::instance().log())
    if (m.message == pw::WM_KEYDOWN || m.message == pw::WM_KEYUP) bits.push_back(m.lParam);
  // The 1 is the repeat count. Bit 30 says the key was already down, giving 0x40000001 for the
  // second press, and bit 31 marks a release. The cast to int32_t makes the last value negative,
  // sign-extended to the width of LPARAM.
  EXPECT_EQ(bits, (std::vector<pw::LPARAM>{1, 0x40000001, static_cast<int32_t>(0xC0000001u)}));
  // Characters as given, to the focus.
  RecordingWindows::instance().clear();
  pw::injectChar(u'\u00E9');
  pump();
  EXPECT_EQ(RecordingWindows::instance().log().front().wParam, 0xE9u);
  // Focus on no window is allowed: the call answers the old holder and GetFocus then gives 0.
  EXPECT_EQ(pw::SetFocus(0), a);
  EXPECT_EQ(pw::GetFocus(), 0u);
}

TEST_F(WindowInput, TouchFramesReachTheRegisteredWindowInHundredthsOfAPixel) {
  const pw::HWND w = make(RECT{100, 100, 300, 300});
  const pw::HWND child = make(RECT{10, 10, 50, 50}, pw::WS_CHILD | pw::WS_VISIBLE, w);
  EXPECT_FALSE(pw::injectTouches({{150, 150, 1, pw::TOUCHEVENTF_DOWN}}));  // nobody registered
  ASSERT_TRUE(pw::RegisterTouchWindow(w, 0));
  // Starts at a value the call must overwrite, so the 0 below is known to come from IsTouchWindow.
  pw::UINT flags = 9;
  EXPECT_TRUE(pw::IsTouchWindow(w, &flags));
  EXPECT_EQ(flags, 0u);
  clear();
  // Over the child, the registered parent gets the frame.
  ASSERT_TRUE(pw::injectTouches({{115, 120, 4, pw::TOUCHEVENTF_DOWN}, {160, 170, 5, pw::TOUCHEVENTF_DOWN}}));
  pump();
  (void)child;
  // The first point lies in the child, which covers 110 to 150 on the screen, and the second
  // beside it. Both belong to one frame, so a single WM_TOUCH must reach the registered parent,
  // with the number of contacts in wParam.
  std::vector<RecordedMessage> log;
  for (const RecordedMessage& m : RecordingWindows::instance().log())
    if (m.message == pw::WM_TOUCH) log.push_back(m);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].window, w);
  EXPECT_EQ(log[0].message, pw::WM_TOUCH);
  EXPECT_EQ(log[0].wParam, 2u);
  auto handle = reinterpret_cast<pw::HTOUCHINPUT>(log[0].lParam);
  // Room for more entries than the frame has is accepted; the two contacts fill the first two.
  pw::TOUCHINPUT inputs[3];
  ASSERT_TRUE(pw::GetTouchInputInfo(handle, 3, inputs, sizeof(pw::TOUCHINPUT)));
  // Screen pixels times 100: 115 becomes 11500 and 120 becomes 12000. Only the first contact of
  // the frame is marked primary.
  EXPECT_EQ(inputs[0].x, 11500);
  EXPECT_EQ(inputs[0].y, 12000);
  EXPECT_EQ(inputs[0].dwID, 4u);
  EXPECT_EQ(inputs[0].dwFlags, pw::TOUCHEVENTF_DOWN | pw::TOUCHEVENTF_PRIMARY);
  EXPECT_EQ(inputs[1].dwFlags, pw::TOUCHEVENTF_DOWN);
  // The handle is still open here, so it is the wrong structure size that fails the call. Two
  // lines on, the size is right and the closed handle is the reason.
  EXPECT_FALSE(pw::GetTouchInputInfo(handle, 1, inputs, 4));
  EXPECT_TRUE(pw::CloseTouchInputHandle(handle));
  EXPECT_FALSE(pw::GetTouchInputInfo(handle, 1, inputs, sizeof(pw::TOUCHINPUT)));
  EXPECT_TRUE(pw::UnregisterTouchWindow(w));
  EXPECT_FALSE(pw::injectTouches({{150, 150, 1, pw::TOUCHEVENTF_DOWN}}));
}

TEST_F(WindowInput, TheUser32ModuleOffersTheTouchFunctionsAndTheLayeredAttributes) {
  platform::window::registerUser32Module();
  // Loaded in capitals while the hiding below uses small letters: the module name is matched
  // without regard to case.
  auto* user32 = platform::module::LoadLibrary("USER32.DLL");
  ASSERT_NE(user32, nullptr);
  for (const char* name : {"RegisterTouchWindow", "UnregisterTouchWindow", "GetTouchInputInfo", "CloseTouchInputHandle",
                           "SetLayeredWindowAttributes"})
    EXPECT_NE(platform::module::GetProcAddress(user32, name), nullptr) << name;
  // The module hands out the address of the very function this program links to, not a wrapper.
  EXPECT_EQ(platform::module::GetProcAddress(user32, "RegisterTouchWindow"),
            reinterpret_cast<void*>(&pw::RegisterTouchWindow));
  platform::module::hideExportForTesting("user32.dll", "RegisterTouchWindow");
  EXPECT_EQ(platform::module::GetProcAddress(user32, "RegisterTouchWindow"), nullptr);
  // Takes the override back, so the hidden export does not outlast this test.
  platform::module::resetOverridesForTesting();
  platform::module::FreeLibrary(user32);
  // The layered attributes need a layered window.
  const pw::HWND w = make(RECT{0, 0, 10, 10});
  EXPECT_FALSE(pw::SetLayeredWindowAttributes(w, 0, 128, pw::LWA_ALPHA));
  // This replaces the whole extended style. The window was made with none, so no other bit is
  // lost.
  pw::SetWindowLongPtrW(w, pw::GWL_EXSTYLE, pw::WS_EX_LAYERED);
  EXPECT_TRUE(pw::SetLayeredWindowAttributes(w, 0x00FF00, 128, pw::LWA_ALPHA | pw::LWA_COLORKEY));
  auto state = pw::layeredState(w);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->alpha, 128);
  EXPECT_EQ(state->colorKey, 0x00FF00u);
  EXPECT_EQ(state->attributeFlags, pw::LWA_ALPHA | pw::LWA_COLORKEY);
}

TEST_F(WindowInput, CaretsCursorsAndTheGuiThreadInfo) {
  const pw::HWND w = make(RECT{0, 0, 100, 100});
  pw::GUITHREADINFO info;
  // Thread 0 stands for the foreground thread; the window just shown is both active and focused
  // there.
  ASSERT_TRUE(pw::GetGUIThreadInfo(0, &info));
  EXPECT_EQ(info.hwndActive, w);
  EXPECT_EQ(info.hwndFocus, w);
  EXPECT_EQ(info.hwndCaret, 0u);
  ASSERT_TRUE(pw::CreateCaret(w, nullptr, 2, 16));
  ASSERT_TRUE(pw::SetCaretPos(30, 40));
  ASSERT_TRUE(pw::GetGUIThreadInfo(pw::GetCurrentThreadId(), &info));
  EXPECT_EQ(info.hwndCaret, w);
  EXPECT_EQ(info.rcCaret.left, 30);
  // The caret is 16 high and placed at y = 40, so its bottom edge is 40 + 16 = 56.
  EXPECT_EQ(info.rcCaret.bottom, 56);
  EXPECT_EQ(info.flags, 0u);  // created hidden
  EXPECT_TRUE(pw::ShowCaret(w));
  ASSERT_TRUE(pw::GetGUIThreadInfo(0, &info));
  EXPECT_EQ(info.flags, pw::GUI_CARETBLINKING);
  // Hiding counts. After two calls to HideCaret one ShowCaret still leaves one hide open, so the
  // blinking flag stays off.
  EXPECT_TRUE(pw::HideCaret(w));
  EXPECT_TRUE(pw::HideCaret(w));
  EXPECT_TRUE(pw::ShowCaret(w));  // nested: still hidden
  ASSERT_TRUE(pw::GetGUIThreadInfo(0, &info));
  EXPECT_EQ(info.flags, 0u);
  pw::POINT p;
  EXPECT_TRUE(pw::GetCaretPos(&p));
  EXPECT_EQ(p.y, 40);
  EXPECT_TRUE(pw::DestroyCaret());
  EXPECT_FALSE(pw::SetCaretPos(1, 1));
  // cbSize tells the call which structure it was given; a size that does not fit is refused.
  info.cbSize = 4;
  EXPECT_FALSE(pw::GetGUIThreadInfo(0, &info));
  // Cursors: the system ones by id; SetCursor answers the previous shape.
  const pw::HCURSOR arrow = pw::LoadCursorW(nullptr, pw::IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_EQ(pw::LoadCursorW(nullptr, 7), nullptr);
  // Its address serves only as an instance that is not null, for which the system cursors are not
  // offered.
  int instance = 0;
  EXPECT_EQ(pw::LoadCursorW(&instance, pw::IDC_ARROW), nullptr);
  // Makes the previous shape known, so the next call must answer null.
  pw::SetCursor(nullptr);
  EXPECT_EQ(pw::SetCursor(arrow), nullptr);
  EXPECT_EQ(pw::GetCursor(), arrow);
  // The input method is absent: null contexts, failing calls.
  EXPECT_EQ(pw::ImmGetContext(w), nullptr);
  EXPECT_FALSE(pw::ImmNotifyIME(nullptr, pw::NI_COMPOSITIONSTR, pw::CPS_CANCEL, 0));
  EXPECT_FALSE(pw::ImmReleaseContext(w, nullptr));
}

TEST_F(WindowInput, ToolTipWindowsKeepWhatTheyAreTold) {
  pw::InitCommonControls();
  const pw::HWND owner = make(RECT{0, 0, 100, 100});
  // Created without make(), as a hidden popup of no size, so it is added to made_ by hand. For a
  // popup the parent argument names the owner, which the GW_OWNER check below relies on.
  const pw::HWND tip =
      pw::CreateWindowExW(0, pw::TOOLTIPS_CLASSW, nullptr, pw::WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
  made_.push_back(tip);
  ASSERT_NE(tip, 0u);
  auto send = [&](pw::UINT m, pw::WPARAM w, pw::LPARAM l) { return pw::SendMessageW(tip, m, w, l); };
  pw::TOOLINFOW info;
  // With this flag uId is a window handle and not a number chosen by the caller.
  info.uFlags = pw::TTF_IDISHWND;
  info.hwnd = owner;
  info.uId = owner;
  info.rect = RECT{1, 2, 3, 4};
  info.lpszText = u"first";
  EXPECT_EQ(send(pw::TTM_ADDTOOLW, 0, reinterpret_cast<pw::LPARAM>(&info)), 1);
  // The window handle and uId identify the tool. As both stay the same, the new text replaces the
  // old one and the list below still has one entry.
  info.lpszText = u"second";
  send(pw::TTM_SETTOOLINFOW, 0, reinterpret_cast<pw::LPARAM>(&info));
  // The answer is the previous width, and -1 means that none was set.
  EXPECT_EQ(send(pw::TTM_SETMAXTIPWIDTH, 0, 250), -1);
  EXPECT_EQ(send(pw::TTM_GETMAXTIPWIDTH, 0, 0), 250);
  send(pw::TTM_TRACKACTIVATE, 1, reinterpret_cast<pw::LPARAM>(&info));
  send(pw::TTM_TRACKPOSITION, 0, pw::MAKELPARAM(30, 40));
  struct Delay {
    pw::WPARAM which;
    int before, after;
  };
  for (const Delay d :
       {Delay{pw::TTDT_INITIAL, 500, 500}, Delay{pw::TTDT_AUTOPOP, 5000, 3000}, Delay{pw::TTDT_RESHOW, 100, 60}}) {
    EXPECT_EQ(send(pw::TTM_GETDELAYTIME, d.which, 0), d.before);
  }
  // TTDT_AUTOMATIC derives all three times from one value: the initial delay is 300, the time
  // shown is ten times that, 3000, and the reshow delay a fifth, 60. The defaults 500, 5000 and
  // 100 have the same proportions.
  send(pw::TTM_SETDELAYTIME, pw::TTDT_AUTOMATIC, 300);
  for (const Delay d :
       {Delay{pw::TTDT_INITIAL, 500, 300}, Delay{pw::TTDT_AUTOPOP, 5000, 3000}, Delay{pw::TTDT_RESHOW, 100, 60}})
    EXPECT_EQ(send(pw::TTM_GETDELAYTIME, d.which, 0), d.after);
  auto state = pw::toolTipState(tip);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->tools.size(), 1u);
  EXPECT_EQ(state->tools[0].text, u"second");
  EXPECT_EQ(state->tools[0].rect.bottom, 4);
  EXPECT_TRUE(state->tracking);
  EXPECT_EQ(state->trackPosition.y, 40);
  EXPECT_EQ(pw::SendMessageW(tip, pw::WM_NCHITTEST, 0, 0), pw::HTTRANSPARENT);
  EXPECT_EQ(pw::GetWindow(tip, pw::GW_OWNER), owner);
  // The kept state must go with the window. TearDown finds the handle no longer valid and skips
  // it.
  pw::DestroyWindow(tip);
  EXPECT_FALSE(pw::toolTipState(tip));
}

}  // namespace
