// Windows made from classes, as tables: registration, the message orders of
// creation and destruction, each default of DefWindowProcW, window longs and
// properties, geometry, placements and monitors.
#include <gtest/gtest.h>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/DeferWindowPos.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "platform/window/testing/RecordingWindow.h"
#include "support/testing/ManualClock.h"

namespace pw = platform::window;
using platform::window::testing::RecordingWindows;

using platform::window::RECT;

namespace {

// Drives windows of one recording class through the window calls and compares the messages they
// received, and the state the calls report afterwards, with expected tables. The log, the preset
// answers and the probe are shared by the whole process, so a test has to empty the log just
// before the act it measures, and the set-up resets all three. Windows made through the helper are
// remembered and destroyed after the test if they still exist. The clock and the monitor list are
// process-wide settings too and are put back at the end. Expected message lists are exact: an
// extra, absent or reordered message fails the test.
class ClassWindows : public ::testing::Test {
 protected:
  // Runs before each test. The reset drops answers and probes that an earlier test left behind,
  // which would otherwise change how new windows behave. The class stays registered from one test
  // to the next, so later registrations of the same name are refused; that does no harm, as the
  // result is not looked at.
  void SetUp() override {
    pw::setClock(&clock_);
    RecordingWindows::instance().reset();
    RecordingWindows::registerClass();
  }
  // Destroys the windows while the manual clock is still installed, then takes the clock out,
  // because it is a member of the fixture and the pointer would dangle afterwards. Handles are
  // visited in creation order, so a parent goes before its children; the IsWindow check skips
  // those that went with it or that the test destroyed itself.
  void TearDown() override {
    for (pw::HWND w : made_)
      if (pw::IsWindow(w)) pw::DestroyWindow(w);
    pw::setClock(nullptr);
    pw::setMonitorsForTesting({});
  }
  // Takes edges, while CreateWindowExW wants a position and a size: the default rectangle {10, 20,
  // 110, 80} becomes a window at (10, 20) of 100 x 60. For a child the position is relative to its
  // parent. A refused creation answers 0 and is not remembered.
  pw::HWND make(pw::DWORD style, RECT r = RECT{10, 20, 110, 80}, pw::HWND parent = 0, pw::DWORD exStyle = 0) {
    const pw::HWND w = pw::CreateWindowExW(exStyle, u"Recording", u"title", style, r.left, r.top, r.right - r.left,
                                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    if (w) made_.push_back(w);
    return w;
  }
  static std::vector<pw::UINT> messages(pw::HWND w) { return RecordingWindows::instance().messagesOf(w); }
  static void clear() { RecordingWindows::instance().clear(); }
  // The assertion macro returns from the function it stands in, so a failure here is recorded but
  // ends just this helper, not the test that called it.
  static void pump() { ASSERT_TRUE(pw::pumpUntilIdle()); }

  // Declared first, so it is constructed before the other members and destroyed after them, and it
  // exists for as long as SetUp, the test and TearDown work with windows.
  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  vantel::testing::ManualClock clock_;
  std::vector<pw::HWND> made_;
};

using M = std::vector<pw::UINT>;

// A class is identified by its name together with its instance: the same pair is refused a second
// time, while the same name under another instance is accepted. The calls answer 0 or false on
// failure, and the reason is read from GetLastError right after, before another call can replace
// it.
TEST_F(ClassWindows, ClassesAreRegisteredOncePerInstanceAndFoundWithAnyForBuiltIns) {
  pw::WNDCLASSW wc;
  wc.lpfnWndProc = &RecordingWindows::procedure;
  wc.lpszClassName = u"Once";
  EXPECT_NE(pw::RegisterClassW(&wc), 0);
  EXPECT_EQ(pw::RegisterClassW(&wc), 0);
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_CLASS_ALREADY_EXISTS);
  wc.lpszClassName = u"ONCE";  // names ignore the case of ASCII letters
  EXPECT_EQ(pw::RegisterClassW(&wc), 0);
  // The address of a local stands in for an instance handle; it just has to differ from null and
  // is not read through.
  int otherInstance = 0;
  wc.hInstance = &otherInstance;
  EXPECT_NE(pw::RegisterClassW(&wc), 0);  // another instance's class of that name
  pw::WNDCLASSEXW info;
  EXPECT_TRUE(pw::GetClassInfoExW(nullptr, u"tooltips_class32", &info));  // built in
  EXPECT_TRUE(pw::GetClassInfoExW(&otherInstance, u"tooltips_class32", &info));
  EXPECT_TRUE(pw::GetClassInfoExW(nullptr, u"once", &info));
  EXPECT_EQ(info.lpfnWndProc, &RecordingWindows::procedure);
  EXPECT_FALSE(pw::GetClassInfoExW(nullptr, u"Nowhere", &info));
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_CLASS_DOES_NOT_EXIST);
  // A living window holds its class: unregistering fails while the window exists and succeeds once
  // it is destroyed. After that the name can no longer create windows.
  const pw::HWND w = pw::CreateWindowExW(0, u"Once", nullptr, pw::WS_POPUP, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(pw::UnregisterClassW(u"Once", nullptr));
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_CLASS_HAS_WINDOWS);
  pw::DestroyWindow(w);
  EXPECT_TRUE(pw::UnregisterClassW(u"Once", nullptr));
  EXPECT_EQ(pw::CreateWindowExW(0, u"Once", nullptr, 0, 0, 0, 1, 1, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_CANNOT_FIND_WND_CLASS);
  pw::WNDCLASSEXW bad;
  // The record fills in its own size by default; overwriting it with 4 gives a size that does not
  // match the record.
  bad.cbSize = 4;
  EXPECT_EQ(pw::RegisterClassExW(&bad), 0);
}

// Compares the full message list for four kinds of window. Top-level windows are first asked for
// their size limits with WM_GETMINMAXINFO, children are not. Visibility adds the show and position
// messages, and for a pop-up the activation and focus messages fall between WM_WINDOWPOSCHANGING
// and WM_WINDOWPOSCHANGED; a visible child is not activated.
TEST_F(ClassWindows, CreationSendsItsMessagesInThePlatformsOrder) {
  struct Case {
    const char* what;
    pw::DWORD style;
    bool child;
    M messages;
  };
  const std::vector<Case> cases = {
      {"hidden pop-up",
       pw::WS_POPUP,
       false,
       {pw::WM_GETMINMAXINFO, pw::WM_NCCREATE, pw::WM_NCCALCSIZE, pw::WM_CREATE, pw::WM_SIZE, pw::WM_MOVE}},
      {"visible pop-up",
       pw::WS_POPUP | pw::WS_VISIBLE,
       false,
       {pw::WM_GETMINMAXINFO, pw::WM_NCCREATE, pw::WM_NCCALCSIZE, pw::WM_CREATE, pw::WM_SIZE, pw::WM_MOVE,
        pw::WM_SHOWWINDOW, pw::WM_WINDOWPOSCHANGING, pw::WM_NCACTIVATE, pw::WM_ACTIVATE, pw::WM_SETFOCUS,
        pw::WM_WINDOWPOSCHANGED}},
      {"hidden child",
       pw::WS_CHILD,
       true,
       {pw::WM_NCCREATE, pw::WM_NCCALCSIZE, pw::WM_CREATE, pw::WM_SIZE, pw::WM_MOVE}},
      {"visible child",
       pw::WS_CHILD | pw::WS_VISIBLE,
       true,
       {pw::WM_NCCREATE, pw::WM_NCCALCSIZE, pw::WM_CREATE, pw::WM_SIZE, pw::WM_MOVE, pw::WM_SHOWWINDOW,
        pw::WM_WINDOWPOSCHANGING, pw::WM_WINDOWPOSCHANGED}},
  };
  const pw::HWND parent = make(pw::WS_POPUP);
  for (const Case& c : cases) {
    clear();
    const pw::HWND w = make(c.style, RECT{10, 20, 110, 80}, c.child ? parent : 0);
    ASSERT_NE(w, 0u) << c.what;
    EXPECT_EQ(messages(w), c.messages) << c.what;
    // The creation parameter and the size travel in CREATESTRUCT and WM_SIZE.
    for (const auto& m : RecordingWindows::instance().log()) {
      if (m.window == w && m.message == pw::WM_SIZE) {
        // The default edges give 110 - 10 = 100 and 80 - 20 = 60, packed with the width in the low
        // word and the height in the high word: 60 * 65536 + 100 = 3932260. The loop alone would
        // pass without a WM_SIZE, but the list compared above already requires one.
        EXPECT_EQ(m.lParam, pw::MAKELPARAM(100, 60)) << c.what;
      }
    }
    // Each case starts with the parent as the one window left from this test.
    if (pw::IsWindow(w)) pw::DestroyWindow(w);
  }
}

// The two refusals differ in how far the creation got. Answering 0 to WM_NCCREATE stops it before
// WM_CREATE, so no WM_DESTROY follows; answering -1 to WM_CREATE comes later and is undone with
// WM_DESTROY and then WM_NCDESTROY.
TEST_F(ClassWindows, ARefusedCreationEndsWithNcDestroyAndNoWindow) {
  struct Case {
    pw::UINT refused;
    pw::LRESULT answer;
    M messages;
  };
  const std::vector<Case> cases = {
      {pw::WM_NCCREATE, 0, {pw::WM_GETMINMAXINFO, pw::WM_NCCREATE, pw::WM_NCDESTROY}},
      {pw::WM_CREATE,
       -1,
       {pw::WM_GETMINMAXINFO, pw::WM_NCCREATE, pw::WM_NCCALCSIZE, pw::WM_CREATE, pw::WM_DESTROY, pw::WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    // A full reset, not just an emptied log: the answer set for the previous case would otherwise
    // still refuse this creation at the earlier message.
    RecordingWindows::instance().reset();
    RecordingWindows::instance().answer(c.refused, c.answer);
    EXPECT_EQ(make(pw::WS_POPUP), 0u);
    // The creation answered 0, so there is no handle to filter by and the whole log is compared.
    std::vector<pw::UINT> seen;
    for (const auto& m : RecordingWindows::instance().log()) seen.push_back(m.message);
    EXPECT_EQ(seen, c.messages);
  }
}

// Builds parent > child > grandchild plus a pop-up owned by the parent, then destroys the parent
// alone and checks the order in which the others end.
TEST_F(ClassWindows, DestructionEndsOwnedWindowsFirstThenChildrenInsideTheirParent) {
  const pw::HWND parent = make(pw::WS_POPUP | pw::WS_VISIBLE);
  const pw::HWND child = make(pw::WS_CHILD, RECT{0, 0, 10, 10}, parent);
  const pw::HWND grandchild = make(pw::WS_CHILD, RECT{0, 0, 5, 5}, child);
  // A pop-up cannot be owned by a child window: the child given here is replaced by its top-level
  // ancestor, which the next check confirms.
  const pw::HWND owned = make(pw::WS_POPUP, RECT{0, 0, 10, 10}, child);  // owned by the top-level window
  ASSERT_EQ(pw::GetWindow(owned, pw::GW_OWNER), parent);
  // Delivers what creation left pending, so that it does not show up among the messages of the
  // destruction.
  pump();
  clear();
  ASSERT_TRUE(pw::DestroyWindow(parent));
  std::vector<std::pair<pw::HWND, pw::UINT>> order;
  for (const auto& m : RecordingWindows::instance().log())
    if (m.message == pw::WM_DESTROY || m.message == pw::WM_NCDESTROY) order.emplace_back(m.window, m.message);
  // The owned window is finished completely before the parent gets its first WM_DESTROY. Within
  // the tree WM_DESTROY goes from the top down and WM_NCDESTROY from the bottom up, so a parent
  // still exists while its children end.
  const std::vector<std::pair<pw::HWND, pw::UINT>> expected = {
      {owned, pw::WM_DESTROY},   {owned, pw::WM_NCDESTROY},    {parent, pw::WM_DESTROY},
      {child, pw::WM_DESTROY},   {grandchild, pw::WM_DESTROY}, {grandchild, pw::WM_NCDESTROY},
      {child, pw::WM_NCDESTROY}, {parent, pw::WM_NCDESTROY},
  };
  EXPECT_EQ(order, expected);
  // A visible, active window is hidden and deactivated before WM_DESTROY;
  // WM_NCDESTROY is its last message.
  const M parentMessages = messages(parent);
  EXPECT_EQ(parentMessages.front(), pw::WM_WINDOWPOSCHANGING);
  EXPECT_EQ(parentMessages.back(), pw::WM_NCDESTROY);
  for (pw::HWND w : {parent, child, grandchild, owned}) EXPECT_FALSE(pw::IsWindow(w));
  EXPECT_EQ(pw::GetActiveWindow(), 0u);
  EXPECT_EQ(pw::GetFocus(), 0u);
  EXPECT_FALSE(pw::DestroyWindow(parent));
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_INVALID_WINDOW_HANDLE);
}

// Each case runs on a window of its own. No answers are set, so the recording procedure logs a
// message and hands it to DefWindowProcW; whatever follows the first entry in the log was caused
// by the default handling.
TEST_F(ClassWindows, DefWindowProcDefaults) {
  using RW = RecordingWindows;
  // `act` runs on a fresh window with an empty log, and `check` then sees what the act caused. A
  // few checks send further messages themselves, so they must read the log before doing so or
  // clear it in between.
  struct Case {
    const char* what;
    std::function<void(pw::HWND)> act;
    std::function<void(pw::HWND)> check;
  };
  const std::vector<Case> cases = {
      {"WM_CLOSE destroys", [](pw::HWND w) { pw::SendMessageW(w, pw::WM_CLOSE, 0, 0); },
       [](pw::HWND w) { EXPECT_FALSE(pw::IsWindow(w)); }},
      {"SC_CLOSE sends WM_CLOSE", [](pw::HWND w) { pw::SendMessageW(w, pw::WM_SYSCOMMAND, pw::SC_CLOSE, 0); },
       [](pw::HWND w) {
         EXPECT_FALSE(pw::IsWindow(w));
         const M m = RW::instance().messagesOf(w);
         // Entry 0 is the WM_SYSCOMMAND that the test sent; entry 1 is the first message the
         // default handling produced from it. Using at() makes a log that is too short throw
         // instead of reading past its end.
         EXPECT_EQ(m.at(1), pw::WM_CLOSE);
       }},
      {"SC_MINIMIZE", [](pw::HWND w) { pw::SendMessageW(w, pw::WM_SYSCOMMAND, pw::SC_MINIMIZE, 0); },
       [](pw::HWND w) {
         EXPECT_TRUE(pw::IsIconic(w));
         EXPECT_EQ(RW::instance().messagesOf(w),
                   (M{pw::WM_SYSCOMMAND, pw::WM_WINDOWPOSCHANGING, pw::WM_WINDOWPOSCHANGED, pw::WM_SIZE, pw::WM_MOVE}));
         for (const auto& m : RW::instance().log()) {
           if (m.message == pw::WM_SIZE) {
             EXPECT_EQ(m.wParam, pw::SIZE_MINIMIZED);
           }
         }
         RECT client{};
         pw::GetClientRect(w, &client);
         // A minimized window has an empty client area, although its restored size is kept.
         EXPECT_EQ(client.right, 0);
       }},
      {"SC_MAXIMIZE", [](pw::HWND w) { pw::SendMessageW(w, pw::WM_SYSCOMMAND, pw::SC_MAXIMIZE, 0); },
       [](pw::HWND w) {
         EXPECT_TRUE(pw::IsZoomed(w));
         RECT r{};
         pw::GetWindowRect(w, &r);
         EXPECT_EQ(r.right, 1920);
         EXPECT_EQ(r.bottom, 1040);  // the work area
         for (const auto& m : RW::instance().log())
           if (m.message == pw::WM_SIZE) {
             EXPECT_EQ(m.wParam, pw::SIZE_MAXIMIZED);
             // WM_SIZE carries the client size. This pop-up has no frame, so it equals the whole
             // work area, 1920 x 1040.
             EXPECT_EQ(m.lParam, pw::MAKELPARAM(1920, 1040));
           }
       }},
      {"SC_RESTORE after SC_MAXIMIZE",
       [](pw::HWND w) {
         // Maximizing is just the preparation here; its messages are cleared so that the list
         // below holds those of the restore alone.
         pw::SendMessageW(w, pw::WM_SYSCOMMAND, pw::SC_MAXIMIZE, 0);
         RW::instance().clear();
         pw::SendMessageW(w, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
       },
       [](pw::HWND w) {
         EXPECT_FALSE(pw::IsZoomed(w));
         RECT r{};
         pw::GetWindowRect(w, &r);
         // Back at the rectangle from before the maximize, the default {10, 20, 110, 80} of
         // make().
         EXPECT_EQ(r.left, 10);
         EXPECT_EQ(r.bottom, 80);
         EXPECT_EQ(RW::instance().messagesOf(w),
                   (M{pw::WM_SYSCOMMAND, pw::WM_WINDOWPOSCHANGING, pw::WM_WINDOWPOSCHANGED, pw::WM_SIZE, pw::WM_MOVE}));
       }},
      {"activation sends WM_NCACTIVATE and WM_ACTIVATE, and focuses", [](pw::HWND w) { pw::SetActiveWindow(w); },
       [](pw::HWND w) {
         // This list depends on the loop below having activated another window first: activating a
         // window that is already active would change nothing. What the other window receives on
         // losing the activation is filtered out by the handle.
         EXPECT_EQ(RW::instance().messagesOf(w), (M{pw::WM_NCACTIVATE, pw::WM_ACTIVATE, pw::WM_SETFOCUS}));
         EXPECT_EQ(pw::GetFocus(), w);
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_NCACTIVATE, 0, 0), 1);
       }},
      {"WM_NCHITTEST", [](pw::HWND) {},
       [](pw::HWND w) {
         // The window covers x from 10 up to but not including 110, so its top left corner is a
         // hit and x = 110 is already outside.
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_NCHITTEST, 0, pw::MAKELPARAM(10, 20)), pw::HTCLIENT);
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_NCHITTEST, 0, pw::MAKELPARAM(110, 20)), pw::HTNOWHERE);
       }},
      {"WM_RBUTTONUP sends WM_CONTEXTMENU at the screen point",
       [](pw::HWND w) { pw::SendMessageW(w, pw::WM_RBUTTONUP, 0, pw::MAKELPARAM(5, 6)); },
       [](pw::HWND w) {
         const auto log = RW::instance().log();
         // Counts the messages of all windows, so it also shows that no other window was told of
         // the click.
         ASSERT_EQ(log.size(), 2u);
         EXPECT_EQ(log[1].message, pw::WM_CONTEXTMENU);
         EXPECT_EQ(log[1].wParam, w);
         // The click comes in client coordinates and goes out in screen coordinates: (5, 6) plus
         // the window's origin (10, 20) is (15, 26).
         EXPECT_EQ(log[1].lParam, pw::MAKELPARAM(15, 26));
       }},
      {"text and icons",
       [](pw::HWND w) {
         pw::SendMessageW(w, pw::WM_SETTEXT, 0, reinterpret_cast<pw::LPARAM>(u"new title"));
         pw::SendMessageW(w, pw::WM_SETICON, pw::ICON_BIG, 42);
       },
       [](pw::HWND w) {
         // Room for four characters and the terminator. The title has nine, so WM_GETTEXT cuts it
         // to "new " and answers 4, the characters copied without the terminator.
         char16_t buffer[5];
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETTEXTLENGTH, 0, 0), 9);
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETTEXT, 5, reinterpret_cast<pw::LPARAM>(buffer)), 4);
         EXPECT_EQ(std::u16string(buffer), u"new ");
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETICON, pw::ICON_BIG, 0), 42);
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_SETICON, pw::ICON_BIG, 43), 42);  // answers the previous
         // The big and the small icon are kept apart: setting one leaves the other at 0.
         EXPECT_EQ(pw::SendMessageW(w, pw::WM_GETICON, pw::ICON_SMALL, 0), 0);
       }},
      {"WM_PAINT validates", [](pw::HWND w) { pw::InvalidateRect(w, nullptr, false); },
       [](pw::HWND w) {
         // The invalid area must exist before WM_PAINT is sent; otherwise the second check would
         // pass even if the default did not validate anything.
         EXPECT_TRUE(pw::GetUpdateRect(w, nullptr, false));
         pw::SendMessageW(w, pw::WM_PAINT, 0, 0);
         EXPECT_FALSE(pw::GetUpdateRect(w, nullptr, false));
       }},
      {"WM_PRINT asks for the client and the background as its flags say", [](pw::HWND) {},
       [](pw::HWND w) {
         // The background is asked for before the client content, whatever the order of the flags,
         // so that the content is drawn over it.
         pw::SendMessageW(w, pw::WM_PRINT, 0, pw::PRF_CLIENT | pw::PRF_ERASEBKGND);
         EXPECT_EQ(RW::instance().messagesOf(w), (M{pw::WM_PRINT, pw::WM_ERASEBKGND, pw::WM_PRINTCLIENT}));
         RW::instance().clear();
         pw::ShowWindow(w, pw::SW_HIDE);
         // Hiding the window sends messages of its own, which must not count for the next print.
         RW::instance().clear();
         // With PRF_CHECKVISIBLE a hidden window prints nothing: the log holds just the request
         // itself.
         pw::SendMessageW(w, pw::WM_PRINT, 0, pw::PRF_CLIENT | pw::PRF_CHECKVISIBLE);
         EXPECT_EQ(RW::instance().messagesOf(w), (M{pw::WM_PRINT}));
       }},
  };
  for (const Case& c : cases) {
    const pw::HWND other = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{500, 500, 600, 600});
    const pw::HWND w = make(pw::WS_POPUP | pw::WS_VISIBLE);
    // Showing the second window made it active, so the activation is handed back to the first and
    // the window under test starts out inactive. The pump and then the clear come last, so that
    // neither this nor the creation leaves messages in the log.
    pw::SetActiveWindow(other);
    pump();
    clear();
    c.act(w);
    // Names the case in each failure reported by the check, which runs in a lambda and has no name
    // to print itself.
    SCOPED_TRACE(c.what);
    c.check(w);
  }
}

// The child has no answers of its own, so its messages reach DefWindowProcW, which passes these
// four on to the parent and hands back the parent's result.
TEST_F(ClassWindows, ChildrenPassActivationCursorWheelAndMenusToTheirParent) {
  const pw::HWND parent = make(pw::WS_POPUP | pw::WS_VISIBLE);
  const pw::HWND child = make(pw::WS_CHILD | pw::WS_VISIBLE, RECT{5, 5, 20, 20}, parent);
  // Both answers are tied to the parent. Set for all windows, they would also be given by the
  // child, and nothing would be passed up.
  RecordingWindows::instance().answer(pw::WM_MOUSEACTIVATE, pw::MA_NOACTIVATE, parent);
  RecordingWindows::instance().answer(pw::WM_SETCURSOR, 1, parent);
  clear();
  EXPECT_EQ(pw::SendMessageW(child, pw::WM_MOUSEACTIVATE, parent, 0), pw::MA_NOACTIVATE);
  EXPECT_EQ(pw::SendMessageW(child, pw::WM_SETCURSOR, child, pw::HTCLIENT), 1);
  pw::SendMessageW(child, pw::WM_MOUSEWHEEL, 0, 0);
  pw::SendMessageW(child, pw::WM_CONTEXTMENU, child, 0);
  EXPECT_EQ(messages(parent), (M{pw::WM_MOUSEACTIVATE, pw::WM_SETCURSOR, pw::WM_MOUSEWHEEL, pw::WM_CONTEXTMENU}));
  // A top-level window's default is to be activated.
  EXPECT_EQ(pw::DefWindowProcW(parent, pw::WM_MOUSEACTIVATE, parent, 0), pw::MA_ACTIVATE);
  // The class cursor is set for the client area.
  pw::WNDCLASSW wc;
  wc.lpfnWndProc = &RecordingWindows::procedure;
  wc.hCursor = pw::LoadCursorW(nullptr, pw::IDC_HAND);
  wc.lpszClassName = u"WithCursor";
  pw::RegisterClassW(&wc);
  const pw::HWND hand =
      pw::CreateWindowExW(0, u"WithCursor", nullptr, pw::WS_POPUP, 0, 0, 10, 10, 0, nullptr, nullptr, nullptr);
  // Created without make(), so it has to be added by hand for TearDown to destroy it.
  made_.push_back(hand);
  // Starts from no cursor, so the checks can tell whether WM_SETCURSOR changed it: over the
  // caption it answers 0 and leaves the cursor alone, over the client area it answers 1 and sets
  // the class cursor.
  pw::SetCursor(nullptr);
  EXPECT_EQ(pw::SendMessageW(hand, pw::WM_SETCURSOR, hand, pw::HTCAPTION), 0);
  EXPECT_EQ(pw::GetCursor(), nullptr);
  EXPECT_EQ(pw::SendMessageW(hand, pw::WM_SETCURSOR, hand, pw::HTCLIENT), 1);
  EXPECT_EQ(pw::GetCursor(), pw::LoadCursorW(nullptr, pw::IDC_HAND));
}

TEST_F(ClassWindows, WindowLongsAndProperties) {
  const pw::HWND w = make(pw::WS_POPUP);
  struct Case {
    int index;
    pw::LONG_PTR value;
  };
  for (const Case c :
       {Case{pw::GWLP_USERDATA, 0x1234}, Case{pw::GWL_EXSTYLE, pw::WS_EX_LAYERED}, Case{pw::GWLP_ID, 77}}) {
    // Setting a value answers the one it replaces. The second set, to 0, therefore has to answer
    // the value just stored, and it leaves the window with plain values for the rest of the test.
    pw::SetWindowLongPtrW(w, c.index, c.value);
    EXPECT_EQ(pw::GetWindowLongPtrW(w, c.index), c.value) << c.index;
    EXPECT_EQ(pw::SetWindowLongPtrW(w, c.index, 0), c.value) << c.index;
  }
  // WS_POPUP is the top bit of 32, so the style read as a pointer-sized signed number is negative.
  // The cast through int32_t extends the sign in the same way; without it the expected value would
  // be positive on a 64-bit build.
  EXPECT_EQ(pw::GetWindowLongPtrW(w, pw::GWL_STYLE), static_cast<pw::LONG_PTR>(static_cast<int32_t>(pw::WS_POPUP)));
  // A new procedure takes the messages; the old one is what CallWindowProcW
  // passes them to.
  static pw::WNDPROC old = nullptr;
  static int seen = 0;
  pw::WNDPROC mine = [](pw::HWND h, pw::UINT m, pw::WPARAM wp, pw::LPARAM lp) -> pw::LRESULT {
    ++seen;
    return pw::CallWindowProcW(old, h, m, wp, lp);
  };
  // The previous procedure is the answer of the very call that installs the new one, so it is
  // stored before the first message is sent below; the new procedure would otherwise pass messages
  // to null.
  old = reinterpret_cast<pw::WNDPROC>(pw::SetWindowLongPtrW(w, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(mine)));
  EXPECT_EQ(old, &RecordingWindows::procedure);
  clear();
  pw::SendMessageW(w, pw::WM_USER + 5, 0, 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(messages(w), M{pw::WM_USER + 5});
  // Puts the recording procedure back, so the destruction in TearDown does not go through the
  // test's own one.
  pw::SetWindowLongPtrW(w, pw::GWLP_WNDPROC, reinterpret_cast<pw::LONG_PTR>(old));
  // 0 is also a valid stored value, so the error code is what tells an unknown index or window
  // from an empty slot.
  EXPECT_EQ(pw::GetWindowLongPtrW(w, 12345), 0);
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pw::GetWindowLongPtrW(0, pw::GWLP_USERDATA), 0);
  EXPECT_EQ(pw::GetLastError(), pw::ERROR_INVALID_WINDOW_HANDLE);

  // Properties hold plain pointers; the two addresses are just distinguishable values. Setting an
  // existing name replaces its value, so the removal answers the second address.
  int a = 0, b = 0;
  EXPECT_TRUE(pw::SetPropW(w, u"WndX", &a));
  EXPECT_EQ(pw::GetPropW(w, u"WndX"), &a);
  EXPECT_EQ(pw::GetPropW(w, u"wndx"), nullptr);  // property names compare exactly
  EXPECT_TRUE(pw::SetPropW(w, u"WndX", &b));
  EXPECT_EQ(pw::RemovePropW(w, u"WndX"), &b);
  EXPECT_EQ(pw::GetPropW(w, u"WndX"), nullptr);
  EXPECT_FALSE(pw::SetPropW(0, u"WndX", &a));
}

TEST_F(ClassWindows, SetWindowPosLetsTheProcedureEditTheMoveAndKeepsTopmostWindowsAbove) {
  const pw::HWND a = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  const pw::HWND b = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  const pw::HWND c = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  // Lists the three windows from top to bottom. The walk covers all siblings, so windows that are
  // not part of this test are skipped.
  auto zOrder = [&] {
    std::vector<pw::HWND> out;
    for (pw::HWND w = pw::GetWindow(a, pw::GW_HWNDFIRST); w; w = pw::GetWindow(w, pw::GW_HWNDNEXT))
      if (w == a || w == b || w == c) out.push_back(w);
    return out;
  };
  EXPECT_EQ(zOrder(), (std::vector<pw::HWND>{c, b, a}));
  // The cases build on each other: each starts from the order the previous one left, so moving or
  // removing one changes what the following ones expect.
  struct Case {
    const char* what;
    pw::HWND window;
    pw::HWND after;
    std::vector<pw::HWND> order;
  };
  const std::vector<Case> cases = {
      {"a topmost", a, pw::HWND_TOPMOST, {a, c, b}},
      {"b to the top stays under the topmost one", b, pw::HWND_TOP, {a, b, c}},
      {"c to the bottom", c, pw::HWND_BOTTOM, {a, b, c}},
      {"c after a", c, a, {a, c, b}},
      {"a no longer topmost", a, pw::HWND_NOTOPMOST, {a, c, b}},
      {"b to the top", b, pw::HWND_TOP, {b, a, c}},
  };
  for (const Case& k : cases) {
    // Just the stacking changes: the flags tell the call to ignore the zero position and size and
    // not to activate.
    pw::SetWindowPos(k.window, k.after, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
    EXPECT_EQ(zOrder(), k.order) << k.what;
  }
  // Being placed directly behind a topmost window did not make this one topmost.
  EXPECT_TRUE(pw::GetWindowLongPtrW(c, pw::GWL_EXSTYLE) == 0);
  // The procedure narrows the size in WM_WINDOWPOSCHANGING.
  RecordingWindows::instance().onMessage([](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM l) {
    // The parameter points to the placement about to be carried out, so writing to it changes the
    // result. The probe runs for each window with this procedure, not just the one moved below.
    if (m == pw::WM_WINDOWPOSCHANGING) reinterpret_cast<pw::WINDOWPOS*>(l)->cx = 30;
  });
  clear();
  // Asked for 200 x 100 at (40, 50). The probe turns the width into 30, so the right edge is 40 +
  // 30 = 70, while the bottom stays 50 + 100 = 150.
  ASSERT_TRUE(pw::SetWindowPos(b, 0, 40, 50, 200, 100, pw::SWP_NOZORDER | pw::SWP_NOACTIVATE));
  RECT r{};
  pw::GetWindowRect(b, &r);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right, 70);
  EXPECT_EQ(r.bottom, 150);
  EXPECT_EQ(messages(b), (M{pw::WM_WINDOWPOSCHANGING, pw::WM_WINDOWPOSCHANGED, pw::WM_SIZE, pw::WM_MOVE}));
  auto surface = pw::readSurface(b);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->width, 30u);  // the surface follows the client size
  EXPECT_EQ(surface->height, 100u);
  EXPECT_TRUE(pw::GetUpdateRect(b, nullptr, false));  // a new size is painted whole
  // Takes the probe out, as it would narrow the windows placed from here on as well.
  RecordingWindows::instance().onMessage(nullptr);
  // A sizable window keeps within its track sizes.
  RecordingWindows::instance().onMessage([](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM l) {
    if (m == pw::WM_GETMINMAXINFO) reinterpret_cast<pw::MINMAXINFO*>(l)->ptMaxTrackSize = pw::POINT{300, 200};
  });
  const pw::HWND sizable = make(pw::WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
  // Asks for 10 x 1000, outside the limits both ways: the width is raised to the minimum of 136
  // and the height cut to the 200 the probe allows.
  pw::SetWindowPos(sizable, 0, 0, 0, 10, 1000, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
  pw::GetWindowRect(sizable, &r);
  EXPECT_EQ(r.right - r.left, 136);  // SM_CXMINTRACK
  EXPECT_EQ(r.bottom - r.top, 200);
}

// Works on one parent and one child throughout, so each step relies on the visibility, activation
// and focus left by the one before.
TEST_F(ClassWindows, ShowEnablePlacementAndCoordinates) {
  const pw::HWND parent = make(pw::WS_POPUP, RECT{100, 200, 400, 500});
  const pw::HWND child = make(pw::WS_CHILD | pw::WS_VISIBLE, RECT{10, 20, 60, 70}, parent);
  EXPECT_FALSE(pw::IsWindowVisible(child));  // its parent is hidden
  // ShowWindow answers whether the window was visible before, hence false here and true for the
  // second call. SW_SHOWNA shows without activating; SW_SHOW then activates the window although it
  // is already visible.
  EXPECT_FALSE(pw::ShowWindow(parent, pw::SW_SHOWNA));
  EXPECT_TRUE(pw::IsWindowVisible(child));
  EXPECT_NE(pw::GetActiveWindow(), parent);
  EXPECT_TRUE(pw::ShowWindow(parent, pw::SW_SHOW));
  EXPECT_EQ(pw::GetActiveWindow(), parent);
  // One point goes through both conversions: (1, 2) in the child plus its offset (10, 20) and the
  // parent's origin (100, 200) is (111, 222) on the screen; less the parent's origin it is (11,
  // 22).
  pw::POINT p{1, 2};
  ASSERT_TRUE(pw::ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 222);
  ASSERT_TRUE(pw::ScreenToClient(parent, &p));
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 22);
  EXPECT_EQ(pw::GetParent(child), parent);
  EXPECT_EQ(pw::GetWindow(parent, pw::GW_CHILD), child);

  // The focus is on the child, yet disabling the parent takes it away: the child gets
  // WM_KILLFOCUS, and the parent alone gets WM_ENABLE.
  pw::SetFocus(child);
  clear();
  EXPECT_FALSE(pw::EnableWindow(parent, false));  // answers: it was enabled
  EXPECT_EQ(pw::GetFocus(), 0u);                  // the focus left the disabled window
  EXPECT_EQ(messages(parent), M{pw::WM_ENABLE});
  EXPECT_EQ(messages(child), M{pw::WM_KILLFOCUS});
  EXPECT_TRUE(pw::EnableWindow(parent, true));
  EXPECT_TRUE(pw::IsWindowEnabled(parent));

  struct Case {
    int command;
    pw::UINT showCmd;
    bool iconic, zoomed;
  };
  // Runs on the same window in sequence: maximized, minimized from there, then restored to normal.
  // The normal rectangle must stay the original one in each state, since it is what a restore goes
  // back to.
  for (const Case c : {Case{pw::SW_MAXIMIZE, pw::SW_SHOWMAXIMIZED, false, true},
                       Case{pw::SW_MINIMIZE, pw::SW_SHOWMINIMIZED, true, false},
                       Case{pw::SW_RESTORE, pw::SW_SHOWNORMAL, false, false}}) {
    pw::ShowWindow(parent, c.command);
    pw::WINDOWPLACEMENT placement;
    ASSERT_TRUE(pw::GetWindowPlacement(parent, &placement));
    EXPECT_EQ(placement.showCmd, c.showCmd);
    EXPECT_EQ(placement.rcNormalPosition.left, 100);
    EXPECT_EQ(placement.rcNormalPosition.bottom, 500);
    EXPECT_EQ(pw::IsIconic(parent), c.iconic);
    EXPECT_EQ(pw::IsZoomed(parent), c.zoomed);
  }
  pw::WINDOWPLACEMENT unsized;
  // The length defaults to the size of the record; any other value, here 1, makes the call refuse
  // to fill it.
  unsized.length = 1;
  EXPECT_FALSE(pw::GetWindowPlacement(parent, &unsized));
}

TEST_F(ClassWindows, MonitorsAndSystemMetrics) {
  struct Metric {
    int index;
    int value;
  };
  // Read before a monitor list is set, so these are the values of the default single screen. An
  // unknown index answers 0.
  for (const Metric m : {Metric{pw::SM_CXSCREEN, 1920}, Metric{pw::SM_CYSCREEN, 1080}, Metric{pw::SM_CXICON, 32},
                         Metric{pw::SM_CXSMICON, 16}, Metric{pw::SM_CXDOUBLECLK, 4}, Metric{pw::SM_CMONITORS, 1},
                         Metric{pw::SM_CYFULLSCREEN, 1017}, Metric{12345, 0}})
    EXPECT_EQ(pw::GetSystemMetrics(m.index), m.value) << m.index;
  // Two monitors side by side: the second starts at x = 1920, is 1280 wide and has its own work
  // area, 1000 high. TearDown takes the list out again.
  pw::setMonitorsForTesting(
      {{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}, {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1000}}});
  struct Case {
    RECT rect;
    pw::DWORD flags;
    int monitor;  // 0 none, 1 primary, 2 second
  };
  // The second rectangle has 20 columns on the first monitor and 180 on the second. Those starting
  // at 5000 and at -500 touch neither, so the flag decides: none, the primary one, or the nearest,
  // which is the second to the right and the first to the left.
  const std::vector<Case> cases = {
      {RECT{10, 10, 20, 20}, pw::MONITOR_DEFAULTTONULL, 1},
      {RECT{1900, 0, 2100, 100}, pw::MONITOR_DEFAULTTONULL, 2},  // the larger share
      {RECT{5000, 0, 5010, 10}, pw::MONITOR_DEFAULTTONULL, 0},
      {RECT{5000, 0, 5010, 10}, pw::MONITOR_DEFAULTTOPRIMARY, 1},
      {RECT{5000, 0, 5010, 10}, pw::MONITOR_DEFAULTTONEAREST, 2},
      {RECT{-500, 0, -400, 10}, pw::MONITOR_DEFAULTTONEAREST, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pw::MonitorFromRect(&c.rect, c.flags)), static_cast<uintptr_t>(c.monitor));
  pw::MONITORINFOEXW info;
  // x = 2000 lies on the second monitor; the flags are 0 because it is not the primary one.
  ASSERT_TRUE(pw::GetMonitorInfoW(pw::MonitorFromPoint(pw::POINT{2000, 10}, 0), &info));
  EXPECT_EQ(info.rcWork.bottom, 1000);
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(std::u16string(info.szDevice), u"\\\\.\\DISPLAY2");
  // The virtual screen spans both monitors: 1920 + 1280 = 3200.
  EXPECT_EQ(pw::GetSystemMetrics(pw::SM_CXVIRTUALSCREEN), 3200);
  const pw::HWND w = make(pw::WS_POPUP, RECT{2000, 10, 2100, 60});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pw::MonitorFromWindow(w, 0)), 2u);
  // Maximizing fills the monitor the window is on, not the primary one.
  pw::ShowWindow(w, pw::SW_MAXIMIZE);
  RECT r{};
  pw::GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 1920);
  EXPECT_EQ(r.bottom, 1000);  // that monitor's work area
}

}  // namespace

namespace {

// The windows start stacked c, b, a from the top, as the newest is on top. The batch puts a behind
// c and b behind a, which gives c, a, b.
TEST_F(ClassWindows, DeferredPlacementsAreCarriedOutTogetherInTheirOrder) {
  const pw::HWND a = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  const pw::HWND b = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  const pw::HWND c = make(pw::WS_POPUP | pw::WS_VISIBLE, RECT{0, 0, 50, 50});
  pw::HDWP batch = pw::BeginDeferWindowPos(2);
  // The handle is replaced by each call's answer, since a failed call answers null. The size 70 x
  // 80 at (5, 6) gives the edges 75 and 86 checked below.
  batch = pw::DeferWindowPos(batch, a, c, 5, 6, 70, 80, pw::SWP_NOACTIVATE);
  batch = pw::DeferWindowPos(batch, b, a, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE | pw::SWP_NOACTIVATE);
  ASSERT_NE(batch, nullptr);
  // Nothing moves before the end.
  RECT r{};
  pw::GetWindowRect(a, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_TRUE(pw::EndDeferWindowPos(batch));
  pw::GetWindowRect(a, &r);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{5, 6, 75, 86}));
  // c, then a after it, then b after a (which had already moved).
  EXPECT_EQ(pw::GetWindow(c, pw::GW_HWNDNEXT), a);
  EXPECT_EQ(pw::GetWindow(a, pw::GW_HWNDNEXT), b);

  // An unknown window ends the batch; a null batch goes nowhere.
  pw::HDWP broken = pw::DeferWindowPos(pw::BeginDeferWindowPos(1), 0x7fff0001, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(broken, nullptr);
  // Null in gives null out, so a chain of calls can be checked once at its end, as the batch above
  // is.
  EXPECT_EQ(pw::DeferWindowPos(nullptr, a, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_FALSE(pw::EndDeferWindowPos(nullptr));
}

}  // namespace
