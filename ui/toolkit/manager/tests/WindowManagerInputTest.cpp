// The window manager's dispatch as event traces through injected input: mouse
// moves between controls, held presses, the wheel, right clicks, keys,
// activation, touches, the tool tip, set-cursor events and tab moves.
#include "platform/window/ToolTips.h"
#include "platform/window/Touch.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/testing/RecordingWindow.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;
using win::MouseButton;

// A window at (100, 100) of 200 x 150 with two controls side by side:
// A at (10, 10, 60, 60) and B at (70, 10, 120, 60), over the root.
class WindowManagerInput : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    root = new TestContainer(u"root", 0, &log);
    a = new RecordingControl(u"A", 0, &log);
    b = new RecordingControl(u"B", 0, &log);
    root->Add(a, RECT{10, 10, 60, 60});
    root->Add(b, RECT{70, 10, 120, 60});
  }

  std::unique_ptr<ManagerHost> open(std::function<void(CWindowManagerUI&)> configure = {}) {
    auto host = std::make_unique<ManagerHost>(ManagerHost::Options{.onCreate = [this, configure](CWindowManagerUI& m) {
      if (configure) configure(m);
      m.AttachRoot(root);
    }});
    pump();
    log.clear();
    return host;
  }

  EventLog log;
  TestContainer* root = nullptr;
  RecordingControl* a = nullptr;
  RecordingControl* b = nullptr;
};

TEST_F(WindowManagerInput, MovingFromAToBLeavesAThenEntersAndMovesOverB) {
  auto host = open();
  move(*host, POINT{20, 20});
  EXPECT_EQ(log.trace(), "A:12 A:10");
  log.clear();
  move(*host, POINT{80, 20});
  EXPECT_EQ(log.trace(), "A:11 B:12 B:10");
  // Mouse events carry only the point.
  const TEventRecordUI& e = log.entries.back().event;
  EXPECT_EQ(e.mousePoint.x, 80);
  EXPECT_EQ(e.mousePoint.y, 20);
  EXPECT_EQ(e.wParam, 0u);
  EXPECT_EQ(e.keyState, 0);
  EXPECT_EQ(host->manager().GetHoverControl(), b);
  log.clear();
  move(*host, POINT{150, 100});  // over the root alone
  EXPECT_EQ(log.trace(), "B:11 root:12 root:10");
}

TEST_F(WindowManagerInput, AHeldPressKeepsTheMoveEventsWhileTheHoverFollowsTheMouse) {
  auto host = open();
  move(*host, POINT{20, 20});
  press(*host, POINT{20, 20}, MouseButton::Left, true);
  EXPECT_EQ(log.trace(), "A:12 A:10 A:28 A:14");
  EXPECT_EQ(a->events.back().keyState, win::MK_LBUTTON);
  EXPECT_TRUE(host->manager().IsCaptured());
  log.clear();
  move(*host, POINT{80, 20});
  EXPECT_EQ(log.trace(), "A:11 B:12 A:10");
  log.clear();
  press(*host, POINT{80, 20}, MouseButton::Left, false);
  EXPECT_EQ(log.trace(), "A:15");
  EXPECT_FALSE(host->manager().IsCaptured());
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(host->manager().GetClickControl(), nullptr);
}

TEST_F(WindowManagerInput, AWheelTurnTowardsTheUserHasTheLowWordOne) {
  auto host = open();
  const POINT p = screen(*host, POINT{20, 20});
  struct Case {
    int delta;
    int lowWord;
  };
  for (const Case c : {Case{-120, 1}, Case{120, 0}, Case{-240, 1}}) {
    log.clear();
    win::injectMouseWheel(c.delta, p.x, p.y);
    pump();
    ASSERT_GE(log.entries.size(), 1u);
    const TEventRecordUI& wheel = log.entries.front().event;
    EXPECT_EQ(log.entries.front().control, u"A");
    EXPECT_EQ(wheel.type, kEventScrollWheel);
    EXPECT_EQ(win::LOWORD(wheel.wParam), c.lowWord) << c.delta;
    EXPECT_EQ(static_cast<int16_t>(win::HIWORD(wheel.wParam)), c.delta);
    EXPECT_EQ(wheel.lParam, win::MAKELPARAM(p.x, p.y));  // as received: the screen point
    EXPECT_EQ(wheel.mousePoint.x, 20);
    // The mouse move that follows lets the hover follow the wheel.
    EXPECT_EQ(log.entries.back().type, kEventMouseMove);
  }
}

TEST_F(WindowManagerInput, ARightClickSendsTheContextMenuToThePressedControl) {
  auto host = open();
  click(*host, POINT{30, 30}, MouseButton::Right);
  EXPECT_EQ(log.trace(), "A:28 A:17 A:19");
  const TEventRecordUI& menu = a->events.back();
  EXPECT_EQ(menu.lParam, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(menu.mousePoint.x, 30);
  EXPECT_EQ(menu.mousePoint.y, 30);
  EXPECT_FALSE(host->manager().IsCaptured());
  EXPECT_EQ(host->manager().GetClickControl(), nullptr);
  // From the keyboard (lParam -1) it goes to the focus with no point.
  log.clear();
  win::SendMessageW(host->window(), win::WM_CONTEXTMENU, host->window(), -1);
  EXPECT_EQ(log.trace(), "A:19");
  EXPECT_EQ(a->events.back().mousePoint.x, -1);
}

TEST_F(WindowManagerInput, KeysGoToTheFocusAndAKeyUpAloneSendsNothing) {
  auto host = open();
  host->manager().SetFocus(b);
  log.clear();
  win::injectKey('X', false);
  pump();
  EXPECT_EQ(log.trace(), "");
  win::injectKey('X', true);
  win::injectKey('X', false);
  pump();
  EXPECT_EQ(log.trace(), "B:3 B:5 B:4");
  EXPECT_EQ(log.entries[0].event.key, u'X');
  EXPECT_EQ(log.entries[1].event.key, u'x');  // the character TranslateMessage made
  win::injectKey(win::VK_SHIFT, true);
  win::injectKey('Q', true);
  pump();
  EXPECT_EQ(b->events.back().key, u'Q');
  EXPECT_EQ(b->events.back().keyState, kKeyStateShift);
  win::injectKey('Q', false);
  win::injectKey(win::VK_SHIFT, false);
  pump();
}

TEST_F(WindowManagerInput, ANoActivateWindowNeverTakesTheKeyboardFocusOnClicks) {
  ManagerHost other({.rect = RECT{400, 400, 500, 500}});
  pump();
  ASSERT_EQ(win::GetActiveWindow(), other.window());
  struct Case {
    bool activateOnClick;
    bool takesFocus;
  };
  const Case cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    if (&c != &cases[0]) SetUp();  // a fresh tree for the second window
    auto host = open([&](CWindowManagerUI& m) { m.SetActivateOnClick(c.activateOnClick); });
    win::SetActiveWindow(other.window());
    pump();
    log.clear();
    click(*host, POINT{30, 30});
    EXPECT_EQ(log.trace(), "A:28 A:14 A:15") << c.activateOnClick;
    EXPECT_EQ(win::GetActiveWindow() == host->window(), c.takesFocus);
    EXPECT_EQ(win::GetFocus() == host->window(), c.takesFocus);
    LRESULT answer = 0;
    EXPECT_EQ(host->manager().MessageHandler(win::WM_MOUSEACTIVATE, other.window(), 0, answer), !c.activateOnClick);
    if (!c.activateOnClick) {
      EXPECT_EQ(answer, win::MA_NOACTIVATE);
    }
  }
}

TEST_F(WindowManagerInput, ElevenSimultaneousTouchesDropTheEleventhAndWhatFollows) {
  auto host = open();
  std::vector<win::TouchContact> downs;
  for (DWORD id = 1; id <= 11; ++id) {
    const POINT p = screen(*host, POINT{20 + static_cast<int>(id), 30});
    downs.push_back(win::TouchContact{p.x, p.y, id, win::TOUCHEVENTF_DOWN});
  }
  const POINT m = screen(*host, POINT{25, 35});
  downs.push_back(win::TouchContact{m.x, m.y, 1, win::TOUCHEVENTF_MOVE});  // after the eleventh: dropped
  ASSERT_TRUE(win::injectTouches(downs));
  pump();
  EXPECT_EQ(log.trace(), "A:21 A:24 A:24 A:24 A:24 A:24 A:24 A:24 A:24 A:24");
  EXPECT_EQ(host->manager().GetTouchIdCount(), 10);
  const auto* record = reinterpret_cast<const TTouchRecordUI*>(a->events.front().lParam);
  (void)record;                                   // valid during the event only
  EXPECT_EQ(a->events.front().mousePoint.x, 21);  // hundredths of a pixel, back in client pixels
  // A move, an untracked id (skipped), and the ups: 25 while others remain,
  // then 23 for the last.
  std::vector<win::TouchContact> frame;
  frame.push_back(win::TouchContact{m.x, m.y, 1, win::TOUCHEVENTF_MOVE});
  frame.push_back(win::TouchContact{m.x, m.y, 11, win::TOUCHEVENTF_UP});
  for (DWORD id = 1; id <= 10; ++id) frame.push_back(win::TouchContact{m.x, m.y, id, win::TOUCHEVENTF_UP});
  log.clear();
  ASSERT_TRUE(win::injectTouches(frame));
  pump();
  EXPECT_EQ(log.trace(), "A:22 A:25 A:25 A:25 A:25 A:25 A:25 A:25 A:25 A:25 A:23");
  EXPECT_EQ(host->manager().GetTouchIdCount(), 0);
  // A second control may not join touches in progress.
  const POINT pa = screen(*host, POINT{20, 20}), pb = screen(*host, POINT{80, 20});
  log.clear();
  ASSERT_TRUE(win::injectTouches({{pa.x, pa.y, 1, win::TOUCHEVENTF_DOWN},
                                  {pb.x, pb.y, 2, win::TOUCHEVENTF_DOWN},
                                  {pa.x, pa.y, 3, win::TOUCHEVENTF_DOWN}}));
  pump();
  EXPECT_EQ(log.trace(), "A:21");
}

// The manager looks up "user32.dll"'s touch functions once per process, at
// their first use, so this case is a suite of its own, which runs in a
// process of its own (its CMakeLists says so): its hidden export is the first
// the process sees.
using WindowManagerInputWithoutTouch = WindowManagerInput;

TEST_F(WindowManagerInputWithoutTouch, TouchInputNeedsTheSystemsTouchFunctions) {
  platform::module::hideExportForTesting("user32.dll", "GetTouchInputInfo");
  auto host = open();
  const POINT p = screen(*host, POINT{20, 20});
  win::injectTouches({{p.x, p.y, 1, win::TOUCHEVENTF_DOWN}});
  pump();
  EXPECT_EQ(log.trace(), "");
  platform::module::resetOverridesForTesting();
}

TEST_F(WindowManagerInput, TheToolTipTakesTheHoveredControlsTipAndHidesWhenTheMouseMovesOn) {
  a->SetToolTip(u"first<n>second<n>third");
  a->SetToolTipWidth(150);
  auto host = open();
  move(*host, POINT{20, 20});
  advance(399);
  EXPECT_EQ(host->manager().GetToolTipWindow(), 0u);
  advance(1);  // the default hover time: 400 ms
  EXPECT_EQ(log.trace(), "A:12 A:10 A:13");
  const HWND tip = host->manager().GetToolTipWindow();
  ASSERT_NE(tip, 0u);
  EXPECT_EQ(win::GetWindow(tip, win::GW_OWNER), host->window());
  auto state = win::toolTipState(tip);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->tools.size(), 1u);
  const win::ToolTipTool& tool = state->tools[0];
  EXPECT_EQ(tool.text, u"first\r\nsecond\r\nthird");
  EXPECT_EQ(tool.window, host->window());
  EXPECT_EQ(tool.id, host->window());
  EXPECT_EQ(tool.flags, win::TTF_IDISHWND);
  EXPECT_EQ(tool.rect.left, 10);
  EXPECT_EQ(tool.rect.bottom, 60);
  EXPECT_EQ(state->maxTipWidth, 150);
  EXPECT_TRUE(state->tracking);
  EXPECT_EQ(state->messages, (std::vector<UINT>{win::TTM_ADDTOOLW, win::TTM_SETMAXTIPWIDTH, win::TTM_SETTOOLINFOW,
                                                win::TTM_TRACKACTIVATE}));
  // Moving on hides it; the next hover waits for the tip's initial delay.
  log.clear();
  move(*host, POINT{80, 20});
  EXPECT_FALSE(win::toolTipState(tip)->tracking);
  advance(499);
  EXPECT_EQ(log.trace(), "A:11 B:12 B:10");
  advance(1);
  EXPECT_EQ(log.trace(), "A:11 B:12 B:10 B:13");
  EXPECT_FALSE(win::toolTipState(tip)->tracking);  // B has no tip
  // Leaving the window hides the tip and makes the hover control leave.
  a->SetToolTip(u"again");
  move(*host, POINT{20, 20});
  advance(500);
  EXPECT_TRUE(win::toolTipState(tip)->tracking);
  // A hover ends the manager's tracking until the next move inside.
  move(*host, POINT{25, 25});
  log.clear();
  win::injectMouseMove(900, 900);
  pump();
  EXPECT_EQ(log.trace(), "A:11");
  EXPECT_FALSE(win::toolTipState(tip)->tracking);
}

TEST_F(WindowManagerInput, OnlyControlsThatAskForItGetTheSetCursorEvent) {
  a->flags = kControlSetCursor;
  auto host = open();
  move(*host, POINT{20, 20});
  EXPECT_EQ(log.trace(), "A:30 A:12 A:10");
  EXPECT_EQ(a->events.front().lParam,
            win::MAKELPARAM(static_cast<int>(win::HTCLIENT), static_cast<int>(win::WM_MOUSEMOVE)));
  log.clear();
  move(*host, POINT{80, 20});
  EXPECT_EQ(log.trace(), "A:11 B:12 B:10");
  // While the mouse is captured the message is taken and nobody is asked.
  press(*host, POINT{80, 20}, MouseButton::Left, true);
  log.clear();
  LRESULT result = 0;
  EXPECT_TRUE(host->manager().MessageHandler(win::WM_SETCURSOR, host->window(),
                                             win::MAKELPARAM(static_cast<int>(win::HTCLIENT), 0), result));
  EXPECT_EQ(log.trace(), "");
  press(*host, POINT{80, 20}, MouseButton::Left, false);
}

TEST_F(WindowManagerInput, ADoubleClickAndACancelledPress) {
  auto host = open();
  click(*host, POINT{20, 20});
  clock_.advance(300 * 1000);
  press(*host, POINT{21, 21}, MouseButton::Left, true);
  EXPECT_EQ(a->types().back(), kEventDoubleClick);
  EXPECT_EQ(host->manager().GetClickControl(), a);
  host->manager().SendCaptureCancel();
  EXPECT_EQ(a->types().back(), kEventPressCancelled);
  press(*host, POINT{21, 21}, MouseButton::Left, false);
  // Too late: two presses.
  clock_.advance(1000 * 1000);
  click(*host, POINT{20, 20});
  clock_.advance(501 * 1000);
  log.clear();
  press(*host, POINT{20, 20}, MouseButton::Left, true);
  EXPECT_EQ(log.trace(), "A:14");
  press(*host, POINT{20, 20}, MouseButton::Left, false);
}

TEST_F(WindowManagerInput, CloseLetsTheHoverLeaveAndThePressEndAndClearsTheFocus) {
  auto host = open();
  move(*host, POINT{20, 20});
  press(*host, POINT{20, 20}, MouseButton::Left, true);
  log.clear();
  LRESULT result = 0;
  EXPECT_FALSE(host->manager().MessageHandler(win::WM_CLOSE, 0, 0, result));
  EXPECT_EQ(log.trace(), "A:11 A:15 A:27");
  EXPECT_EQ(host->manager().GetFocus(), nullptr);
}

TEST_F(WindowManagerInput, ControlMessagesAreReflectedToTheWindowsThatSentThem) {
  using platform::window::testing::RecordingWindows;
  auto host = open();
  RecordingWindows::registerClass();
  RecordingWindows& child = RecordingWindows::instance();
  child.reset();
  constexpr UINT kReflected = 0x2000;
  const HWND control = win::CreateWindowExW(0, u"Recording", nullptr, win::WS_CHILD, 0, 0, 10, 10, host->window(),
                                            nullptr, nullptr, nullptr);
  ASSERT_NE(control, 0u);
  for (UINT m : {win::WM_NOTIFY, win::WM_COMMAND, win::WM_CTLCOLOREDIT, win::WM_CTLCOLORSTATIC})
    child.answer(m + kReflected, static_cast<LRESULT>(m) * 2);
  win::NMHDR header;
  header.hwndFrom = control;
  header.code = 7;
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool handled;
  };
  const std::vector<Case> cases = {
      {win::WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&header), true},
      {win::WM_COMMAND, 4, static_cast<LPARAM>(control), true},
      {win::WM_CTLCOLOREDIT, 5, static_cast<LPARAM>(control), true},
      {win::WM_CTLCOLORSTATIC, 6, static_cast<LPARAM>(control), true},
      {win::WM_NOTIFY, 3, 0, false},
      {win::WM_COMMAND, 4, 0, false},  // a menu or an accelerator: the window's own
  };
  for (const Case& c : cases) {
    child.clear();
    LRESULT result = -1;
    EXPECT_EQ(host->manager().MessageHandler(c.message, c.wParam, c.lParam, result), c.handled) << c.message;
    if (!c.handled) continue;
    EXPECT_EQ(result, static_cast<LRESULT>(c.message) * 2);
    const auto log = child.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].window, control);
    EXPECT_EQ(log[0].message, c.message + kReflected);
    EXPECT_EQ(log[0].wParam, c.wParam);
    EXPECT_EQ(log[0].lParam, c.lParam);
  }
  win::DestroyWindow(control);
}

TEST_F(WindowManagerInput, TrackSizesSizeEventsAndTheInitialSize) {
  auto host = open([](CWindowManagerUI& m) {
    m.SetMinTrackSize(300, 0);
    m.SetMaxTrackSize(0, 700);
  });
  win::MINMAXINFO info;
  info.ptMinTrackSize = POINT{1, 1};
  info.ptMaxTrackSize = POINT{2000, 2000};
  LRESULT result = 0;
  EXPECT_FALSE(host->manager().MessageHandler(win::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), result));
  EXPECT_EQ(info.ptMinTrackSize.x, 300);  // positive values replace, zeros keep the system's
  EXPECT_EQ(info.ptMinTrackSize.y, 1);
  EXPECT_EQ(info.ptMaxTrackSize.x, 2000);
  EXPECT_EQ(info.ptMaxTrackSize.y, 700);
  // A resize: the focus gets the size event, the root is laid out anew.
  host->manager().SetFocus(b);
  log.clear();
  win::SetWindowPos(host->window(), 0, 0, 0, 250, 120, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  EXPECT_EQ(log.trace(), "B:29");
  EXPECT_EQ(b->events.back().lParam, win::MAKELPARAM(250, 120));
  pump();
  EXPECT_EQ(root->GetPos().right, 250);
  EXPECT_EQ(root->GetPos().bottom, 120);
  // The initial size resizes a window without a root at once.
  struct Case {
    bool withRoot;
    int width;
  };
  for (const Case c : {Case{false, 320}, Case{true, 200}}) {
    CWindowManagerUI manager;
    ManagerHost bare({.onCreate = [&](CWindowManagerUI&) {}});
    manager.Init(bare.window());
    auto* tree = new RecordingControl(u"tree");
    if (c.withRoot) manager.AttachRoot(tree);
    manager.SetInitSize(320, 240);
    RECT r{};
    win::GetClientRect(bare.window(), &r);
    EXPECT_EQ(r.right, c.width) << c.withRoot;
    EXPECT_EQ(manager.GetInitSize().cy, 240);
    if (!c.withRoot) delete tree;
    bare.destroy();
  }
}

// Tab stops T1, T2 and T3 in a row, a group container G holding two tab-stop
// items, and a hidden tab stop.
class WindowManagerTabs : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    root = new TestContainer(u"root", 0, &log);
    for (int i = 0; i < 3; ++i) {
      auto* t = new RecordingControl(i == 0 ? u"T1" : i == 1 ? u"T2" : u"T3", 0, &log);
      t->flags = kControlTabStop;
      tabs.push_back(t);
      root->Add(t, RECT{10 + 30 * i, 10, 30 + 30 * i, 30});
    }
    hidden = new RecordingControl(u"hidden", 0, &log);
    hidden->flags = kControlTabStop;
    hidden->SetVisible(false);
    root->Add(hidden, RECT{0, 40, 10, 50});
    group = new TestContainer(u"G", 0, &log);
    group->groupChild = true;
    for (int i = 0; i < 2; ++i) {
      auto* item = new RecordingControl(i == 0 ? u"G1" : u"G2", 0, &log);
      item->flags = kControlTabStop;
      group->Add(item, RECT{10 + 30 * i, 60, 30 + 30 * i, 80});
    }
    root->Add(group, RECT{0, 55, 100, 90});
    host = std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [this](CWindowManagerUI& m) { m.AttachRoot(root); }});
    pump();  // the pending focus move of the first paint: T1
    log.clear();
  }
  void TearDown() override {
    host.reset();
    ManagerTest::TearDown();
  }

  CWindowManagerUI& manager() { return host->manager(); }

  EventLog log;
  TestContainer* root = nullptr;
  TestContainer* group = nullptr;
  RecordingControl* hidden = nullptr;
  std::vector<RecordingControl*> tabs;
  std::unique_ptr<ManagerHost> host;
};

TEST_F(WindowManagerTabs, TheFirstPaintFocusesTheFirstTabStop) { EXPECT_EQ(manager().GetFocus(), tabs[0]); }

TEST_F(WindowManagerTabs, FocusAfterLayoutLandsOnTheControlAtTheNextPaint) {
  struct Case {
    int target;
    const char* trace;
  };
  // The slot holds the preceding tab stop silently, and the move from it
  // tells that control once more that it lost the focus.
  for (const Case c : {Case{1, "T1:27 T1:27 T2:28"}, Case{2, "T2:27 T2:27 T3:28"}, Case{0, "T3:27 T1:28"}}) {
    log.clear();
    manager().SetFocusAfterLayout(tabs[static_cast<size_t>(c.target)]);
    // Until the paint the slot holds the preceding tab stop, without events.
    EXPECT_EQ(manager().GetFocus(), c.target == 0 ? nullptr : tabs[static_cast<size_t>(c.target - 1)]);
    pump();
    EXPECT_EQ(manager().GetFocus(), tabs[static_cast<size_t>(c.target)]);
    EXPECT_EQ(log.trace(), c.trace);
  }
  // The kill-focus event names the new control as its sender.
  log.clear();
  manager().SetFocusAfterLayout(tabs[1]);
  pump();
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(log.entries[0].event.sender, tabs[1]);
  EXPECT_EQ(log.entries[1].event.sender, tabs[1]);
}

TEST_F(WindowManagerTabs, TheNextTabStopWrapsSkipsHiddenControlsAndEntersGroups) {
  struct Case {
    CControlUI* from;
    std::u16string to;
  };
  const std::vector<Case> cases = {
      {tabs[0], u"T2"},
      {tabs[1], u"T3"},
      {tabs[2], u"G1"},  // the group container hands over to its first item
      {nullptr, u"T1"},
  };
  for (const Case& c : cases) {
    manager().SetFocus(c.from, false);
    manager().SetNextTabControl();
    ASSERT_NE(manager().GetFocus(), nullptr);
    EXPECT_EQ(std::u16string(manager().GetFocus()->GetName().GetData()), c.to);
  }
  // Focused inside the group, the group is no tab stop: the walk wraps to T1.
  manager().SetFocus(group->GetItemAt(1), false);
  manager().SetNextTabControl();
  EXPECT_EQ(manager().GetFocus(), tabs[0]);
  // Hidden and disabled controls never take the focus.
  EXPECT_FALSE(manager().SetFocus(hidden));
  tabs[2]->SetEnabled(false);
  EXPECT_FALSE(manager().SetFocus(tabs[2]));
  EXPECT_EQ(manager().GetFocus(), nullptr);
}

TEST_F(WindowManagerTabs, HidingTheFocusedControlClearsTheFocus) {
  ASSERT_EQ(manager().GetFocus(), tabs[0]);
  tabs[0]->SetVisible(false);
  EXPECT_EQ(manager().GetFocus(), nullptr);
  EXPECT_EQ(log.trace(), "T1:27");
  tabs[0]->SetVisible(true);
  EXPECT_FALSE(tabs[0]->IsFocused());
}

}  // namespace
}  // namespace UiLib::testing
