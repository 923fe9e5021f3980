// The window manager's bookkeeping as tables: names, timers with their native
// ids, notification routes, the deferred deletion of a replaced root, option
// groups and the parent-resource chain.
#include <map>
#include <set>

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// What a WH_GETMESSAGE hook saw of WM_TIMER: the native timer ids.
std::vector<WPARAM> g_nativeTimerIds;

// Notes the native id of each WM_TIMER as the message loop takes it, before any handler runs, so a
// test can compare native timers with the events the control receives. Ids pile up in the global
// list until a test clears it.
win::LRESULT recordTimers(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<win::MSG*>(lParam);
  // A WH_GETMESSAGE hook also runs for messages that are only looked at with PM_NOREMOVE. Counting
  // just PM_REMOVE keeps one timer message from being recorded twice.
  if (code == win::HC_ACTION && wParam == win::PM_REMOVE && msg->message == win::WM_TIMER)
    g_nativeTimerIds.push_back(msg->wParam);
  return win::CallNextHookEx(nullptr, code, wParam, lParam);
}

struct Receiver : INotifyUI {
  std::vector<std::u16string> seen;  // "type:sender"
  // Formats one string per delivery, so a receiver reached by two routes shows two equal entries.
  // A notification without a sender leaves the part after the colon empty.
  void Notify(TNotifyRecordUI& n) override {
    seen.push_back(std::u16string(n.type.GetData()) + u":" + (n.sender ? n.sender->GetName().GetData() : u""));
  }
};

using WindowManagerCore = ManagerTest;

// Two controls share one name and the later one owns the entry. Deleting the first must therefore
// leave the entry alone, because it points to the second; only the second's own removal empties
// it.
TEST_F(WindowManagerCore, TheLastBoundControlWinsANameAndKeepsItWhenTheFirstGoes) {
  auto* root = new TestContainer(u"root");
  auto* first = new RecordingControl(u"ok");
  auto* second = new RecordingControl(u"ok");
  root->Add(first, RECT{0, 0, 10, 10});
  root->Add(second, RECT{10, 0, 20, 10});
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(root); }});
  CWindowManagerUI& m = host.manager();
  EXPECT_EQ(m.FindControlByName(u"ok"), second);
  EXPECT_EQ(m.FindControlByName(u"root"), root);
  ASSERT_TRUE(root->Remove(first));
  pump();  // the cleanup message deletes it
  // Checked after the pump, since the deletion is the moment at which the first control could
  // wrongly take the shared name with it.
  EXPECT_EQ(m.FindControlByName(u"ok"), second);
  ASSERT_TRUE(root->Remove(second));
  pump();
  EXPECT_EQ(m.FindControlByName(u"ok"), nullptr);
}

// Runs the steps in order against one manager, each starting from the timers the previous one
// left, so a step can't be moved or dropped alone. Expected native ids follow from (4096 + k) mod
// 255: 4097 gives 17 and 4098 gives 18.
TEST_F(WindowManagerCore, TimersKeepTheirFirstElapseAndRestartWithTheirNativeId) {
  auto* root = new RecordingControl(u"root");
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(root); }});
  CWindowManagerUI& m = host.manager();
  pump();
  g_nativeTimerIds.clear();
  win::HHOOK hook = win::SetWindowsHookExW(win::WH_GETMESSAGE, &recordTimers, nullptr, 0);
  // Drops what attaching and the first pump sent to the root, because the loop at the end expects
  // nothing but timer events.
  root->events.clear();

  struct Step {
    const char* what;
    std::function<bool()> call;
    bool answer;
    int advanceMs;
    std::vector<WPARAM> nativeIds;  // WM_TIMER after the advance
  };
  // The second SetTimer answers false and changes nothing: 99 ms plus 1 ms reaches the original
  // 100 ms, so 17 fires there, where a restart at 50 ms would still be silent. After KillTimer the
  // same control id may be set again with a new elapse, and it gets 17 back instead of using up
  // 18.
  const std::vector<Step> steps = {
      {"first SetTimer at 100 ms", [&] { return m.SetTimer(root, 1, 100); }, true, 99, {}},
      {"second SetTimer at 50 ms", [&] { return m.SetTimer(root, 1, 50); }, false, 1, {17}},
      {"the first elapse holds", [] { return true; }, true, 100, {17}},
      {"KillTimer", [&] { return m.KillTimer(root, 1); }, true, 300, {}},
      {"KillTimer again", [&] { return m.KillTimer(root, 1); }, false, 0, {}},
      {"restart", [&] { return m.SetTimer(root, 1, 30); }, true, 30, {17}},
      {"a second id", [&] { return m.SetTimer(root, 2, 1000); }, true, 1000, {17, 18}},
      {"the killed id stays the same record", [&] { return m.GetTimerCount() == 2; }, true, 0, {}},
  };
  for (const Step& s : steps) {
    g_nativeTimerIds.clear();
    EXPECT_EQ(s.call(), s.answer) << s.what;
    if (s.advanceMs) advance(s.advanceMs);
    // Multisets ignore the order in which timers fire but still count repeats, so a timer that
    // gave two messages would fail the step.
    std::multiset<WPARAM> got(g_nativeTimerIds.begin(), g_nativeTimerIds.end());
    std::multiset<WPARAM> wanted(s.nativeIds.begin(), s.nativeIds.end());
    // A 1000 ms advance fires the 30 ms timer once: a timer that fell
    // behind gives one message.
    EXPECT_EQ(got, wanted) << s.what;
  }
  // Each WM_TIMER became the control's timer event with its own id.
  for (const TEventRecordUI& e : root->events) {
    EXPECT_EQ(e.type, kEventTimer);
    EXPECT_TRUE(e.wParam == 1 || e.wParam == 2);
  }
  win::UnhookWindowsHookEx(hook);
}

TEST_F(WindowManagerCore, NativeTimerIdsCycleThroughZeroTo254) {
  auto* root = new RecordingControl(u"root");
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(root); }});
  CWindowManagerUI& m = host.manager();
  pump();
  root->events.clear();
  g_nativeTimerIds.clear();
  win::HHOOK hook = win::SetWindowsHookExW(win::WH_GETMESSAGE, &recordTimers, nullptr, 0);
  // Control ids start at 1, so the id equals k in the formula below. All 256 calls succeed, even
  // the last, whose native id is already in use.
  for (UINT_PTR id = 1; id <= 256; ++id) ASSERT_TRUE(m.SetTimer(root, id, 100)) << id;
  advance(100);
  std::map<WPARAM, int> native;
  for (WPARAM n : g_nativeTimerIds) native[n]++;
  // The k-th timer gets (4096 + k) mod 255: 17 first, 254 for the 238th, 0
  // for the 239th, 16 for the 255th, and 17 again for the 256th, whose native
  // timer replaced the first one's.
  EXPECT_EQ(native.size(), 255u);
  // The size check has to come before this loop: native[n] inserts a zero for an id that is
  // missing, which would bring the map up to 255 entries by itself.
  for (WPARAM n = 0; n < 255; ++n) EXPECT_EQ(native[n], 1) << n;
  // A WM_TIMER goes to the first running record with that native id: the
  // first timer's control id, never the 256th's.
  std::map<WPARAM, int> delivered;
  for (const TEventRecordUI& e : root->events) delivered[e.wParam]++;
  EXPECT_EQ(delivered.size(), 255u);
  EXPECT_EQ(delivered[1], 1);
  // Uses count, as delivered[256] would create the very entry whose absence is tested.
  EXPECT_EQ(delivered.count(256), 0u);
  EXPECT_EQ(delivered[239], 1);  // native id 0
  win::UnhookWindowsHookEx(hook);
}

// A container route hears senders below its container, plus focus changes from anywhere; a plain
// notifier hears everything once. Registering one receiver both ways makes the difference
// countable: one entry means the notifier alone, two mean the container route matched as well.
TEST_F(WindowManagerCore, FocusNotificationsReachEveryRouteOtherTypesOnlyFromInside) {
  auto* root = new TestContainer(u"root");
  auto* inner = new TestContainer(u"inner");
  auto* inside = new RecordingControl(u"inside");
  auto* outside = new RecordingControl(u"outside");
  inner->Add(inside, RECT{0, 0, 10, 10});
  root->Add(inner, RECT{0, 0, 50, 50});
  root->Add(outside, RECT{50, 0, 100, 50});
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(root); }});
  CWindowManagerUI& m = host.manager();
  Receiver route, notifier;
  m.AddContainerNotifier(inner, &route);
  m.AddNotifier(&notifier);
  m.AddNotifier(&route);  // both: it hears the inside twice

  struct Case {
    CControlUI* sender;
    const char16_t* type;
    std::vector<std::u16string> route;
  };
  const std::vector<Case> cases = {
      {outside, u"click", {u"click:outside"}},
      {inside, u"click", {u"click:inside", u"click:inside"}},
      {inner, u"click", {u"click:inner"}},  // the container itself is not inside
      {outside, u"setfocus", {u"setfocus:outside", u"setfocus:outside"}},
      {outside, u"killfocus", {u"killfocus:outside", u"killfocus:outside"}},
  };
  for (const Case& c : cases) {
    route.seen.clear();
    notifier.seen.clear();
    m.SendNotify(c.sender, c.type);
    // The failure label takes the first five characters, so "setfocus" prints as "setfo". A type
    // shorter than five characters would be read past its end.
    EXPECT_EQ(route.seen, c.route) << std::string(c.type, c.type + 5);
    ASSERT_EQ(notifier.seen.size(), 1u);
  }
  // Takes away only the container registration; the same receiver stays registered as a notifier.
  m.RemoveContainerNotifier(inner);
  route.seen.clear();
  m.SendNotify(outside, u"setfocus");
  EXPECT_EQ(route.seen.size(), 1u);  // as a notifier only
}

TEST_F(WindowManagerCore, NotificationsCarryTheClockTheLastPointAndTheVirtualWindow) {
  auto* root = new TestContainer(u"root");
  auto* button = new RecordingControl(u"button");
  root->Add(button, RECT{10, 10, 40, 40});
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(root); }});
  CWindowManagerUI& m = host.manager();
  pump();
  // The clock counts microseconds and the notification milliseconds: 12345000 becomes a timestamp
  // of 12345.
  clock_.advance(12345000);
  // SendNotify is given no point, so the 20 and 25 expected below can only come from this move.
  move(host, POINT{20, 25});
  TNotifyRecordUI seen;
  struct Copy : INotifyUI {
    TNotifyRecordUI* out;
    // Copies the fields out during the call, so that the checks can read them after SendNotify has
    // returned.
    void Notify(TNotifyRecordUI& n) override {
      out->type = n.type;
      out->sender = n.sender;
      out->timestamp = n.timestamp;
      out->mousePoint = n.mousePoint;
      out->virtualWindow = n.virtualWindow;
      out->wParam = n.wParam;
      out->lParam = n.lParam;
    }
  } copy;
  copy.out = &seen;
  m.AddNotifier(&copy);
  m.SendNotify(button, u"click", 7, -8);
  EXPECT_EQ(seen.timestamp, 12345u);
  EXPECT_EQ(seen.mousePoint.x, 20);
  EXPECT_EQ(seen.mousePoint.y, 25);
  EXPECT_EQ(seen.wParam, 7u);
  EXPECT_EQ(seen.lParam, -8);
  EXPECT_TRUE(seen.virtualWindow.IsEmpty());
  root->SetVirtualWindow(u"page");  // turns the names on; the button inherits it
  m.SendNotify(button, u"click");
  EXPECT_EQ(seen.virtualWindow, u"page");
}

TEST_F(WindowManagerCore, AReplacedRootIsDeletedOnlyByTheCleanupMessage) {
  auto* oldRoot = new TestContainer(u"old");
  auto* child = new RecordingControl(u"child");
  oldRoot->Add(child, RECT{0, 0, 5, 5});
  bool deleted = false;
  struct Flag {
    bool* deleted;
    bool onDestroy(void*) {
      *deleted = true;
      return true;
    }
  } flag{&deleted};
  // The handler runs when the old root is destroyed, which lets the test see the moment of
  // deletion without touching the object.
  oldRoot->DestroyHandlers += MakeDelegate(&flag, &Flag::onDestroy);
  ManagerHost host({.onCreate = [&](CWindowManagerUI& m) { m.AttachRoot(oldRoot); }});
  CWindowManagerUI& m = host.manager();
  pump();
  // Gives the old tree the focus, so that the null focus after the replacement shows that
  // AttachRoot cleared it.
  oldRoot->SetFocus();
  auto* newRoot = new RecordingControl(u"new");
  ASSERT_TRUE(m.AttachRoot(newRoot));
  EXPECT_FALSE(deleted);
  EXPECT_EQ(m.GetRoot(), newRoot);
  EXPECT_EQ(m.GetFocus(), nullptr);
  EXPECT_EQ(oldRoot->GetManager(), &m);  // detached, still the manager's
  EXPECT_EQ(oldRoot->GetParent(), nullptr);
  // The cleanup message is the first thing the loop takes.
  win::MSG msg;
  // Takes and dispatches the message by hand instead of calling pump, to show that taking it
  // deletes nothing and dispatching it does. From the dispatch on, oldRoot and child are dangling
  // pointers.
  ASSERT_TRUE(win::PeekMessageW(&msg, host.window(), 0, 0, win::PM_REMOVE));
  EXPECT_EQ(msg.message, CWindowManagerUI::kCleanupMessage);
  EXPECT_FALSE(deleted);
  win::DispatchMessageW(&msg);
  EXPECT_TRUE(deleted);
  pump();
  EXPECT_EQ(m.FindControlByName(u"child"), nullptr);
}

// These tables work on managers that were given no window. The controls live on the stack and are
// destroyed before the managers, so each one registered here is taken out again before the test
// ends.
TEST_F(WindowManagerCore, OptionGroupsParentResourcesAndControlKeys) {
  CWindowManagerUI a, b, c;
  RecordingControl x, y;
  EXPECT_TRUE(a.AddOptionGroup(u"g", &x));
  // Adding the same control to its group again is refused and leaves no second entry, hence the
  // size of 2 after y joins.
  EXPECT_FALSE(a.AddOptionGroup(u"g", &x));
  EXPECT_TRUE(a.AddOptionGroup(u"g", &y));
  ASSERT_NE(a.GetOptionGroup(u"g"), nullptr);
  EXPECT_EQ(a.GetOptionGroup(u"g")->GetSize(), 2);
  EXPECT_EQ(a.GetOptionGroup(u"g")->GetCapacity(), 6);
  a.RemoveOptionGroup(u"g", &x);
  a.RemoveOptionGroup(u"g", &y);
  EXPECT_EQ(a.GetOptionGroup(u"g"), nullptr);  // an emptied group goes

  // Links c to b and b to a. A manager that is already among the new parent's ancestors, or is the
  // parent itself, is refused, as the chain would otherwise have no end. A refused call leaves the
  // old parent in place, here null.
  EXPECT_TRUE(b.SetParentResource(&a));
  EXPECT_TRUE(c.SetParentResource(&b));
  EXPECT_FALSE(a.SetParentResource(&c));  // a -> c -> b -> a
  EXPECT_FALSE(a.SetParentResource(&a));
  EXPECT_EQ(a.GetParentResource(), nullptr);
  // Null is accepted and cuts the link.
  EXPECT_TRUE(c.SetParentResource(nullptr));

  // A key's owner is a plain pointer, so the address of an int serves as well as a control. A key
  // that is taken refuses another owner and keeps the first until it is removed.
  int owner = 0;
  EXPECT_TRUE(a.SetControlKey(7, &owner));
  EXPECT_FALSE(a.SetControlKey(7, &x));
  EXPECT_EQ(a.FindControlKey(7), &owner);
  EXPECT_TRUE(a.RemoveControlKey(7));
  EXPECT_EQ(a.FindControlKey(7), nullptr);
  EXPECT_TRUE(a.AddLayeredChild(&x));
  EXPECT_EQ(a.GetLayeredChildren().GetSize(), 1);
  EXPECT_TRUE(a.RemoveLayeredChild(&x));
}

}  // namespace
}  // namespace UiLib::testing
