// The native window wrapper on the window stand-in: class registration (twice,
// superclassed), the object's messages from WM_NCCREATE to the final one, the
// modal guard and its wheel hook, centring, icons, and frames that another
// process writes to the window's socket.
#include <gtest/gtest.h>

#include <thread>

#include "platform/module/Module.h"
#include "platform/resource/Images.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "platform/window/ToolTips.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/testing/WindowPeer.h"
#include "support/testing/ManualClock.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/window/ModalGuard.h"
#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {
namespace {

namespace win = platform::window;

// Notes each message and its thread before deciding how to answer, so the tests can compare the
// exact order of arrival. Copy-data, and the wheel when consumeWheel is set, are answered here;
// the rest goes on to CWindowWnd::HandleMessage.
class TestWnd : public CWindowWnd {
 public:
  explicit TestWnd(const char16_t* className = u"TestWnd") : className_(className) {}
  const char16_t* GetWindowClassName() const override { return className_; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(message);
    threads.push_back(std::this_thread::get_id());
    // The bytes are copied because lpData is valid only during the call. The result is the byte
    // count, so a sender of "hello" gets 5 back.
    if (message == win::WM_COPYDATA) {
      const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
      copied.assign(static_cast<const char*>(data->lpData), data->cbData);
      return static_cast<LRESULT>(data->cbData);
    }
    // System messages lie below WM_USER and stay out of params, so a test can count its own posts
    // exactly.
    if (message >= win::WM_USER) params.emplace_back(wParam, lParam);
    // The default procedure passes an unhandled wheel to the parent window, which would add a
    // second wheel to the owner's list in the modal test.
    if (message == win::WM_MOUSEWHEEL && consumeWheel) return 0;  // not on to the parent
    return CWindowWnd::HandleMessage(message, wParam, lParam);
  }
  // Keeps the handle given here, as GetHWND() is 0 once the window is destroyed.
  void OnFinalMessage(HWND window) override { finalWindow = window; }

  std::vector<UINT> messages;
  std::vector<std::thread::id> threads;
  std::vector<std::pair<WPARAM, LPARAM>> params;
  std::string copied;
  HWND finalWindow = 0;
  bool consumeWheel = false;

 private:
  const char16_t* className_;
};

// Naming a superclass makes the wrapper build its class on the tool-tip class instead of
// registering a plain one.
class SuperTips : public TestWnd {
 public:
  SuperTips() : TestWnd(u"SuperTips") {}
  const char16_t* GetSuperClassName() const override { return win::TOOLTIPS_CLASSW; }
};

class WindowWnd : public ::testing::Test {
 protected:
  void SetUp() override { win::setClock(&clock_); }
  // The clock is a member of the fixture and the monitor list is shared state, so both are put
  // back before the next test.
  void TearDown() override {
    win::setClock(nullptr);
    win::setMonitorsForTesting({});
  }
  // A failed assertion here returns from pump() only; the calling test is marked failed but runs
  // on.
  static void pump() { ASSERT_TRUE(win::pumpUntilIdle()); }

  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  vantel::testing::ManualClock clock_;
};

TEST_F(WindowWnd, AClassRegisteredTwiceStillMakesWindowsAndTheObjectSeesItsWindowFromNcCreate) {
  TestWnd first, second;
  ASSERT_NE(first.Create(0, u"first", win::WS_POPUP, 0, 0, 0, 100, 80), 0u);
  // Both objects use the class name TestWnd, so the second registration finds it taken and must
  // still count as success. The rectangle is given by its edges: a bottom of 100 stays 100, where
  // taking it as a height would give 20 + 100 = 120.
  ASSERT_NE(second.Create(0, win::WS_POPUP, 0, RECT{10, 20, 110, 100}), 0u);  // ERROR_CLASS_ALREADY_EXISTS
  EXPECT_EQ(win::GetLastError(), win::ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_TRUE(first.RegisterWindowClass());
  RECT r{};
  win::GetWindowRect(second, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 100);
  // WM_GETMINMAXINFO comes before WM_NCCREATE: DefWindowProcW had it.
  EXPECT_EQ(first.messages.front(), win::WM_NCCREATE);
  EXPECT_EQ(first.messages.at(1), win::WM_NCCALCSIZE);
  EXPECT_EQ(first.messages.at(2), win::WM_CREATE);
  EXPECT_EQ(win::GetWindowLongPtrW(first, win::GWLP_USERDATA), reinterpret_cast<win::LONG_PTR>(&first));
  // Copied first, because the object converts to 0 after its window is gone.
  const HWND handle = first;
  win::DestroyWindow(handle);
  EXPECT_EQ(first.GetHWND(), 0u);
  EXPECT_EQ(first.finalWindow, handle);
  EXPECT_EQ(first.messages.back(), win::WM_DESTROY);  // never WM_NCDESTROY
  // Close on a destroyed window posts nothing.
  first.Close();
  win::MSG msg;
  EXPECT_FALSE(win::PeekMessageW(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_REMOVE));
  // On a live one it posts WM_CLOSE with the code; the default destroys.
  second.Close(7);
  // PM_NOREMOVE leaves the message queued, so that pump() can still deliver it and the default
  // handling destroys the window.
  ASSERT_TRUE(win::PeekMessageW(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  pump();
  EXPECT_EQ(second.GetHWND(), 0u);
}

TEST_F(WindowWnd, ASuperclassKeepsTheBaseClassProcedureAndItsObjectInAProperty) {
  SuperTips tips;
  ASSERT_NE(tips.Create(0, win::WS_POPUP, 0, RECT{0, 0, 10, 10}), 0u);
  // A superclassed window keeps its object in a property and leaves the user data, which the base
  // class may use itself, at 0.
  EXPECT_EQ(win::GetPropW(tips, u"WndX"), static_cast<void*>(&tips));
  EXPECT_EQ(win::GetWindowLongPtrW(tips, win::GWLP_USERDATA), 0);
  // The tool-tip procedure answers what the object passes on.
  win::TOOLINFOW info;
  info.lpszText = u"tip";
  // The answer is the previous maximum width, and -1 means that none was set, so it must come from
  // the tool-tip procedure.
  EXPECT_EQ(tips.SendMessage(win::TTM_SETMAXTIPWIDTH, 0), -1);
  EXPECT_EQ(win::SendMessageW(tips, win::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)), 1);
  ASSERT_TRUE(win::toolTipState(tips));
  EXPECT_EQ(win::toolTipState(tips)->tools.size(), 1u);
  win::DestroyWindow(tips);
  // An unknown superclass cannot be registered.
  struct Nothing : TestWnd {
    const char16_t* GetSuperClassName() const override { return u"NoSuchClass"; }
  } nothing;
  EXPECT_EQ(nothing.Create(0, win::WS_POPUP, 0, RECT{0, 0, 1, 1}), 0u);
}

TEST_F(WindowWnd, AModalWindowKeepsItsOwnerDisabledUntilTheObjectGoesEvenWhenShownModalTwice) {
  TestWnd owner(u"Owner");
  ASSERT_NE(owner.Create(0, u"owner", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 0, 300, 200), 0u);
  TestWnd child(u"OwnerChild");
  ASSERT_NE(child.Create(owner, u"child", win::WS_CHILD | win::WS_VISIBLE, 0, 10, 10, 50, 50), 0u);
  child.consumeWheel = true;
  // Held by pointer so that the last step can destroy the object while the owner lives on.
  auto modal = std::make_unique<TestWnd>(u"Modal");
  ASSERT_NE(modal->Create(owner, u"modal", win::WS_POPUP, 0, 50, 50, 100, 80), 0u);
  ASSERT_EQ(modal->GetOwner(), owner.GetHWND());
  // Delivers what creating the windows left queued before the steps begin.
  pump();

  // The state expected after each action. hook and swallows are separate because the hook can be
  // installed and yet let the owner's wheel through, as after the modal window is destroyed but
  // its object is not.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool ownerEnabled;
    int registered;
    bool hook;
    bool swallows;  // a window without its window has no owner the hook knows
  };
  // The steps share one modal object and must run in this order. The second modal show leaves the
  // count at 1, and hiding or destroying the window does not enable the owner; only destroying the
  // object does.
  const std::vector<Step> steps = {
      {"shown modal", [&] { modal->ShowWindow(true, true, true); }, false, 1, true, true},
      {"shown modal again", [&] { modal->ShowWindow(true, true, true); }, false, 1, true, true},
      {"hidden", [&] { modal->ShowWindow(false); }, false, 1, true, true},
      {"its window destroyed", [&] { win::DestroyWindow(*modal); }, false, 1, true, false},
      {"the object destroyed", [&] { modal.reset(); }, true, 0, false, false},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(win::IsWindowEnabled(owner), s.ownerEnabled) << s.what;
    EXPECT_EQ(ModalGuard::RegisteredCount(), s.registered) << s.what;
    EXPECT_EQ(ModalGuard::HookInstalled(), s.hook) << s.what;
    if (s.swallows) {
      // A wheel addressed to the owner is swallowed; its child still gets one.
      owner.messages.clear();
      child.messages.clear();
      // The high word is the wheel movement: -120 is one notch towards the user. The low word says
      // that no key or button is held.
      win::PostMessageW(owner, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, -120), 0);
      win::PostMessageW(child, win::WM_MOUSEWHEEL, win::MAKEWPARAM(0, -120), 0);
      pump();
      // Paints depend on what the windows uncover and would upset the exact comparison.
      std::erase(owner.messages, win::WM_PAINT);
      // The hook does not take the message out of the queue but turns it into WM_NULL, so the
      // owner still sees one message.
      EXPECT_EQ(owner.messages, std::vector<UINT>{win::WM_NULL}) << s.what;
      EXPECT_EQ(child.messages, std::vector<UINT>{win::WM_MOUSEWHEEL}) << s.what;
    }
  }
  // With the guard gone the same post must arrive as a wheel again.
  owner.messages.clear();
  win::PostMessageW(owner, win::WM_MOUSEWHEEL, 0, 0);
  pump();
  std::erase(owner.messages, win::WM_PAINT);
  EXPECT_EQ(owner.messages, std::vector<UINT>{win::WM_MOUSEWHEEL});
  win::DestroyWindow(owner);
}

TEST_F(WindowWnd, TwoModalWindowsOfOneOwnerKeepTheHookUntilBothGo) {
  TestWnd owner(u"Owner");
  ASSERT_NE(owner.Create(0, u"owner", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 0, 300, 200), 0u);
  auto first = std::make_unique<TestWnd>(u"Modal");
  auto second = std::make_unique<TestWnd>(u"Modal");
  first->Create(owner, u"1", win::WS_POPUP, 0, 0, 0, 10, 10);
  second->Create(owner, u"2", win::WS_POPUP, 0, 0, 0, 10, 10);
  first->ShowWindow(true, false, true);
  second->ShowWindow(true, false, true);
  // The count is of guards, not of owners: two modal windows of one owner make 2.
  EXPECT_EQ(ModalGuard::RegisteredCount(), 2);
  // A window object outlives its window.
  win::DestroyWindow(*first);
  win::DestroyWindow(*second);
  // The first object takes only its own guard away; the hook has to stay for the second.
  first.reset();
  EXPECT_TRUE(ModalGuard::HookInstalled());
  second.reset();
  EXPECT_FALSE(ModalGuard::HookInstalled());
  EXPECT_TRUE(win::IsWindowEnabled(owner));
  win::DestroyWindow(owner);
}

TEST_F(WindowWnd, CentringOnTheOwnerOrTheWorkAreaStaysOnTheMonitor) {
  struct Case {
    const char* what;
    std::optional<RECT> owner;
    int width, height;
    int x, y;
  };
  // Without an owner, x is (1920 - 400) / 2 = 760 and y is (1040 - 300) / 2 = 370. On the owner,
  // the centre 300, 250 less half of 200 x 100 gives 200, 200. Past the right edge, 1850 - 200 =
  // 1650 would end at 2050, so x becomes 1920 - 400 = 1520. Past the bottom, 1020 - 100 = 920
  // would end at 1120, so y becomes 1040 - 200 = 840.
  const std::vector<Case> cases = {
      {"no owner: the work area of 1920 x 1040", std::nullopt, 400, 300, 760, 370},
      {"on the owner", RECT{100, 100, 500, 400}, 200, 100, 200, 200},
      {"a negative x: the screen's centre", RECT{0, 0, 400, 300}, 1000, 200, 460, 50},
      {"past the right edge", RECT{1800, 100, 1900, 200}, 400, 100, 1520, 100},
      {"past the bottom", RECT{0, 1000, 400, 1040}, 100, 200, 150, 840},
      {"wider than the work area, no owner", std::nullopt, 2000, 100, -40, 470},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestWnd> owner;
    if (c.owner) {
      owner = std::make_unique<TestWnd>(u"Owner");
      const RECT& o = *c.owner;
      owner->Create(0, u"owner", win::WS_POPUP, 0, o.left, o.top, o.right - o.left, o.bottom - o.top);
    }
    TestWnd dialog(u"Dialog");
    // No case expects 5, 5, so a window that was not moved fails.
    ASSERT_NE(dialog.Create(owner ? owner->GetHWND() : 0, u"dialog", win::WS_POPUP, 0, 5, 5, c.width, c.height), 0u);
    dialog.CenterWindow();
    RECT r{};
    win::GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, c.x) << c.what;
    EXPECT_EQ(r.top, c.y) << c.what;
    EXPECT_EQ(r.right - r.left, c.width) << c.what;
    // The dialog goes before its owner, since destroying an owner also destroys the windows it
    // owns.
    win::DestroyWindow(dialog);
    if (owner) win::DestroyWindow(*owner);
  }
  // On a second monitor the window centres in that monitor's work area.
  win::setMonitorsForTesting(
      {{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}, {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1000}}});
  TestWnd dialog(u"Dialog");
  // At x 2000 the window lies on the second monitor, whose work area is 1280 x 1000: x is 1920 +
  // (1280 - 200) / 2 = 2460 and y is (1000 - 100) / 2 = 450.
  dialog.Create(0, u"dialog", win::WS_POPUP, 0, 2000, 100, 200, 100);
  dialog.CenterWindow();
  RECT r{};
  win::GetWindowRect(dialog, &r);
  EXPECT_EQ(r.left, 2460);
  EXPECT_EQ(r.top, 450);
  win::DestroyWindow(dialog);
}

TEST_F(WindowWnd, IconsComeFromTheResourceInstanceElseFromTheProgram) {
  namespace res = platform::resource;
  ASSERT_TRUE(res::addResource(nullptr, res::MAKEINTRESOURCEW(res::kGroupIconType), res::MAKEINTRESOURCEW(101),
                               res::LANG_NEUTRAL, "icon group"));
  // The module has to be registered before LoadLibrary can find it by name.
  platform::module::registerBuiltinModule("skinres.dll", {});
  auto* instance = platform::module::LoadLibrary("skinres.dll");
  ASSERT_TRUE(res::addResource(instance, res::MAKEINTRESOURCEW(res::kGroupIconType), res::MAKEINTRESOURCEW(102),
                               res::LANG_NEUTRAL, "own icon"));
  CWindowManagerUI::SetResourceInstance(instance);
  TestWnd window;
  ASSERT_NE(window.Create(0, u"w", win::WS_POPUP, 0, 0, 0, 10, 10), 0u);
  struct Case {
    UINT id;
    void* icon;
  };
  // Loaded at size 0 while SetIcon asks for larger ones, so the comparison relies on one resource
  // giving the same pointer at every size.
  const void* programIcon = res::LoadImageW(nullptr, res::MAKEINTRESOURCEW(101), res::IMAGE_ICON, 0, 0, 0);
  const void* ownIcon = res::LoadImageW(instance, res::MAKEINTRESOURCEW(102), res::IMAGE_ICON, 0, 0, 0);
  // If a load failed here, a null icon would pass for the right one below.
  ASSERT_NE(programIcon, nullptr);
  ASSERT_NE(ownIcon, nullptr);
  // 101 is only in the program, 102 only in the instance and 103 in neither. 103 comes last, so it
  // also shows that a missing icon replaces the one set before with null.
  for (const Case c :
       {Case{101, const_cast<void*>(programIcon)}, Case{102, const_cast<void*>(ownIcon)}, Case{103, nullptr}}) {
    window.SetIcon(c.id);
    EXPECT_EQ(reinterpret_cast<void*>(window.SendMessage(win::WM_GETICON, win::ICON_BIG)), c.icon) << c.id;
    EXPECT_EQ(reinterpret_cast<void*>(window.SendMessage(win::WM_GETICON, win::ICON_SMALL)), c.icon) << c.id;
  }
  win::DestroyWindow(window);
  // The resource instance is static and would otherwise stay set for later tests.
  CWindowManagerUI::SetResourceInstance(nullptr);
}

TEST_F(WindowWnd, FramesFromAnotherProcessReachTheProcedureOnItsOwnerThreadInOrder) {
  TestWnd window(u"PeerTarget");
  ASSERT_NE(window.Create(0, u"peer target", win::WS_POPUP, 0, 0, 0, 10, 10), 0u);
  // Drops the creation messages, so that the thread check covers what arrives from here on.
  window.messages.clear();
  window.threads.clear();
  platform::window::testing::WindowPeer peer("sender", window.GetHWND());
  ASSERT_TRUE(peer.ready());
  constexpr int kPosts = 50;
  // Post number 3 carries 3 and -3; the negative value shows that the sign survives the trip.
  for (int i = 0; i < kPosts; ++i)
    ASSERT_EQ(peer.Do("post " + std::to_string(win::WM_USER + 1) + " " + std::to_string(i) + " " + std::to_string(-i)),
              "ok");
  // A copy-data frame waits for its answer, which the owner thread gives
  // while it takes its messages; then one more post ends the loop below.
  std::string answer;
  // Do() waits for the answer, and only this thread can give it, so the sending has to happen on
  // another one.
  std::thread sender([&] {
    answer = peer.Do("copy 5 77 68656c6c6f");
    peer.Do("post " + std::to_string(win::WM_USER + 2) + " 0 0");
  });
  win::MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
  while (win::GetMessageW(&msg, 0, 0, 0) > 0) {
    win::DispatchMessageW(&msg);
    // Checked after dispatching, so the closing post is recorded as well.
    if (msg.message == win::WM_USER + 2) break;
  }
  // The other thread writes answer without a lock, so it is read only after the join.
  sender.join();
  EXPECT_EQ(answer, "answer 5");
  EXPECT_EQ(window.copied, "hello");
  for (std::thread::id id : window.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // 50 posts and the closing one make 51; the copy-data message returns before params is filled.
  ASSERT_EQ(window.params.size(), static_cast<size_t>(kPosts) + 1);
  for (int i = 0; i < kPosts; ++i) {
    // The wParam equals the index only if the posts arrived in the order they were sent.
    EXPECT_EQ(window.params[static_cast<size_t>(i)].first, static_cast<WPARAM>(i));
    EXPECT_EQ(window.params[static_cast<size_t>(i)].second, -i);
  }
  win::DestroyWindow(window);
}

}  // namespace
}  // namespace UiLib
