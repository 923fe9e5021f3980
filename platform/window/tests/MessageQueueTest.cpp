// Each thread's queue: the order it hands messages out in, WM_PAINT and
// WM_TIMER made only when their time has come, hooks, quitting, messages sent
// from other threads, and frames another process writes to a window's socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Injection.h"
#include "platform/window/WindowInput.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowPainting.h"
#include "platform/window/testing/RecordingWindow.h"
#include "platform/window/testing/WindowPeer.h"
#include "support/testing/ManualClock.h"

namespace pw = platform::window;
using platform::window::testing::RecordingWindows;

using platform::window::RECT;

namespace {

class MessageQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::setClock(&clock_);
    RecordingWindows::instance().reset();
    RecordingWindows::registerClass();
  }
  void TearDown() override {
    for (pw::HWND w : made_)
      if (pw::IsWindow(w)) pw::DestroyWindow(w);
    pw::setClock(nullptr);
  }
  pw::HWND make(pw::DWORD style = pw::WS_POPUP) {
    const pw::HWND w = pw::CreateWindowExW(0, u"Recording", nullptr, style, 0, 0, 40, 30, 0, nullptr, nullptr, nullptr);
    made_.push_back(w);
    return w;
  }
  // The messages the loop hands out until none is left, without waiting.
  static std::vector<pw::UINT> drain(pw::HWND window = 0) {
    std::vector<pw::UINT> out;
    pw::MSG m;
    while (pw::PeekMessageW(&m, window, 0, 0, pw::PM_REMOVE)) {
      out.push_back(m.message);
      pw::DispatchMessageW(&m);
      if (m.message == pw::WM_QUIT) break;
    }
    return out;
  }
  void advance(int ms) { clock_.advance(int64_t{ms} * 1000); }

  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  vantel::testing::ManualClock clock_;
  std::vector<pw::HWND> made_;
};

using M = std::vector<pw::UINT>;

TEST_F(MessageQueue, PaintComesOnlyForAnInvalidVisibleWindowOnceTheQueueIsEmpty) {
  const pw::HWND w = make(pw::WS_POPUP | pw::WS_VISIBLE);
  const pw::HWND hidden = make();
  EXPECT_EQ(drain(), M{pw::WM_PAINT});  // shown: painted once, DefWindowProcW validates
  struct Case {
    const char* what;
    std::function<void()> setup;
    M handedOut;
  };
  const std::vector<Case> cases = {
      {"valid: nothing", [] {}, {}},
      {"posted first, then the paint",
       [&] {
         pw::InvalidateRect(w, nullptr, false);
         pw::PostMessageW(w, pw::WM_USER + 1, 0, 0);
         pw::PostMessageW(w, pw::WM_USER + 2, 0, 0);
       },
       {pw::WM_USER + 1, pw::WM_USER + 2, pw::WM_PAINT}},
      {"one paint for many invalid parts",
       [&] {
         const RECT a{0, 0, 5, 5}, b{10, 10, 20, 20};
         pw::InvalidateRect(w, &a, false);
         pw::InvalidateRect(w, &b, false);
       },
       {pw::WM_PAINT}},
      {"a hidden window is never painted", [&] { pw::InvalidateRect(hidden, nullptr, false); }, {}},
      {"validated before the loop looks",
       [&] {
         pw::InvalidateRect(w, nullptr, false);
         pw::ValidateRect(w, nullptr);
       },
       {}},
      {"an empty rectangle invalidates nothing",
       [&] {
         const RECT empty{5, 5, 5, 9};
         pw::InvalidateRect(w, &empty, false);
       },
       {}},
  };
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(drain(), c.handedOut) << c.what;
  }
  // The update region is the union's bounding box, clipped to the client area.
  const RECT a{-5, 2, 10, 4}, b{30, 20, 80, 90};
  pw::InvalidateRect(w, &a, false);
  pw::InvalidateRect(w, &b, false);
  RECT box{};
  ASSERT_TRUE(pw::GetUpdateRect(w, &box, false));
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 2);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(box.bottom, 30);
  // A window whose procedure never validates keeps its paint coming.
  RecordingWindows::instance().answer(pw::WM_PAINT, 0);
  EXPECT_FALSE(pw::pumpUntilIdle());
}

TEST_F(MessageQueue, TimersFireOnlyWhenTheClockReachesThem) {
  const pw::HWND w = make();
  EXPECT_EQ(pw::SetTimer(w, 5, 100, nullptr), 5u);
  EXPECT_EQ(pw::SetTimer(w, 0, 100, nullptr), 1u);  // id 0 of a window still answers non-zero
  ASSERT_TRUE(pw::KillTimer(w, 0));
  struct Step {
    int advanceMs;
    M handedOut;
  };
  const std::vector<Step> steps = {
      {0, {}},
      {99, {}},
      {1, {pw::WM_TIMER}},
      {0, {}},
      {99, {}},
      {1, {pw::WM_TIMER}},
      {1000, {pw::WM_TIMER}},  // fell behind: one message
      {99, {}},
      {1, {pw::WM_TIMER}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    advance(steps[i].advanceMs);
    EXPECT_EQ(drain(), steps[i].handedOut) << "step " << i;
  }
  // The message carries the id; a new elapse replaces the old timer.
  EXPECT_EQ(pw::SetTimer(w, 5, 30, nullptr), 5u);
  advance(30);
  pw::MSG m;
  ASSERT_TRUE(pw::PeekMessageW(&m, w, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_TIMER);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(m.time, pw::GetTickCount());
  EXPECT_TRUE(pw::KillTimer(w, 5));
  EXPECT_FALSE(pw::KillTimer(w, 5));
  advance(1000);
  EXPECT_EQ(drain(), M{});
  // A thread timer with a procedure: DispatchMessageW calls it.
  static int fired = 0;
  const pw::UINT_PTR id = pw::SetTimer(0, 0, 50, [](pw::HWND, pw::UINT, pw::UINT_PTR, pw::DWORD) { ++fired; });
  EXPECT_NE(id, 0u);
  advance(50);
  EXPECT_EQ(drain(), M{pw::WM_TIMER});
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(pw::KillTimer(0, id));
}

TEST_F(MessageQueue, AWaitingLoopWakesWhenTheManualClockReachesItsTimer) {
  const pw::HWND w = make();
  pw::SetTimer(w, 9, 250, nullptr);
  std::atomic<bool> got{false};
  std::thread advancer([&] {
    clock_.waitForSleepers(1);  // the loop below is asleep, waiting for the timer
    EXPECT_FALSE(got.load());
    clock_.advance(250 * 1000);
  });
  pw::MSG m;
  ASSERT_EQ(pw::GetMessageW(&m, 0, 0, 0), 1);
  got = true;
  advancer.join();
  EXPECT_EQ(m.message, pw::WM_TIMER);
  EXPECT_EQ(m.wParam, 9u);
}

// A hook that turns the wheel into WM_NULL, as a modal window's hook does.
pw::HHOOK g_first = nullptr, g_second = nullptr;
std::vector<std::string> g_hookCalls;

pw::LRESULT swallowWheel(int code, pw::WPARAM removed, pw::LPARAM lParam) {
  auto* msg = reinterpret_cast<pw::MSG*>(lParam);
  g_hookCalls.push_back("wheel:" + std::to_string(msg->message) + (removed == pw::PM_REMOVE ? "" : ":peek"));
  pw::CallNextHookEx(g_first, code, removed, lParam);
  if (msg->message == pw::WM_MOUSEWHEEL) msg->message = pw::WM_NULL;
  return 1;
}

pw::LRESULT watch(int code, pw::WPARAM removed, pw::LPARAM lParam) {
  g_hookCalls.push_back("watch:" + std::to_string(reinterpret_cast<pw::MSG*>(lParam)->message));
  return pw::CallNextHookEx(g_second, code, removed, lParam);
}

TEST_F(MessageQueue, AGetMessageHookChangesAWheelIntoANullMessage) {
  const pw::HWND w = make();
  g_first = pw::SetWindowsHookExW(pw::WH_GETMESSAGE, &swallowWheel, nullptr, pw::GetCurrentThreadId());
  g_second = pw::SetWindowsHookExW(pw::WH_GETMESSAGE, &watch, nullptr, 0);
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);
  EXPECT_EQ(pw::SetWindowsHookExW(4, &watch, nullptr, 0), nullptr);  // only WH_GETMESSAGE
  struct Case {
    pw::UINT posted;
    pw::UINT handedOut;
  };
  for (const Case c : {Case{pw::WM_MOUSEWHEEL, pw::WM_NULL}, Case{pw::WM_USER, pw::WM_USER}}) {
    g_hookCalls.clear();
    RecordingWindows::instance().clear();
    pw::PostMessageW(w, c.posted, 0, 0);
    pw::MSG m;
    ASSERT_TRUE(pw::PeekMessageW(&m, 0, 0, 0, pw::PM_NOREMOVE));
    ASSERT_TRUE(pw::PeekMessageW(&m, 0, 0, 0, pw::PM_REMOVE));
    EXPECT_EQ(m.message, c.handedOut);
    pw::DispatchMessageW(&m);
    EXPECT_EQ(RecordingWindows::instance().messagesOf(w), M{c.handedOut});
    // The most recent hook runs first and calls on to the one before it.
    const std::string n = std::to_string(c.posted);
    EXPECT_EQ(g_hookCalls,
              (std::vector<std::string>{"watch:" + n, "wheel:" + n + ":peek", "watch:" + n, "wheel:" + n}));
  }
  EXPECT_TRUE(pw::UnhookWindowsHookEx(g_second));
  EXPECT_TRUE(pw::UnhookWindowsHookEx(g_first));
  EXPECT_FALSE(pw::UnhookWindowsHookEx(g_first));
  pw::PostMessageW(w, pw::WM_MOUSEWHEEL, 0, 0);
  EXPECT_EQ(drain(), M{pw::WM_MOUSEWHEEL});
}

TEST_F(MessageQueue, FiltersCharactersAndQuitting) {
  const pw::HWND a = make(), b = make();
  pw::PostMessageW(a, pw::WM_USER + 1, 0, 0);
  pw::PostMessageW(b, pw::WM_USER + 2, 0, 0);
  pw::PostMessageW(0, pw::WM_USER + 3, 0, 0);  // a thread message
  pw::MSG m;
  ASSERT_TRUE(pw::PeekMessageW(&m, b, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_USER + 2);
  ASSERT_TRUE(pw::PeekMessageW(&m, static_cast<pw::HWND>(-1), 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_USER + 3);
  EXPECT_FALSE(pw::PeekMessageW(&m, 0, pw::WM_USER + 2, pw::WM_USER + 5, pw::PM_REMOVE));
  EXPECT_EQ(drain(), M{pw::WM_USER + 1});
  // A key that types a character: WM_CHAR comes before the next input.
  pw::SetFocus(a);
  pw::injectKey('A', true);
  pw::injectKey('A', false);
  EXPECT_EQ(drain(a), (M{pw::WM_KEYDOWN, pw::WM_KEYUP}));  // drain() does not translate
  RecordingWindows::instance().clear();
  pw::injectKey('A', true);
  pw::injectKey('A', false);
  ASSERT_TRUE(pw::pumpUntilIdle());
  EXPECT_EQ(RecordingWindows::instance().messagesOf(a), (M{pw::WM_KEYDOWN, pw::WM_CHAR, pw::WM_KEYUP}));
  // The quit comes after what was posted, before the paint.
  pw::ShowWindow(b, pw::SW_SHOWNA);
  pw::PostMessageW(a, pw::WM_USER + 4, 0, 0);
  pw::PostQuitMessage(3);
  EXPECT_EQ(pw::GetMessageW(&m, 0, 0, 0), 1);
  EXPECT_EQ(m.message, pw::WM_USER + 4);
  EXPECT_EQ(pw::GetMessageW(&m, 0, 0, 0), 0);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(drain(), M{pw::WM_PAINT});
}

TEST_F(MessageQueue, MessagesSentFromAnotherThreadRunOnTheOwnerThread) {
  const pw::HWND w = make();
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  RecordingWindows::instance().onMessage([&](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) {
    if (m >= pw::WM_USER) threads.push_back(std::this_thread::get_id());
  });
  RecordingWindows::instance().answer(pw::WM_USER + 7, 49);
  std::atomic<pw::LRESULT> answer{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    answer = pw::SendMessageW(w, pw::WM_USER + 7, 1, 2);
    // The old name reaches the same procedure.
    pw::SendMessage(w, pw::WM_USER + 8, 3, 4);
    done = true;
    pw::PostMessageW(w, pw::WM_USER + 9, 0, 0);
  });
  pw::MSG m;
  while (pw::GetMessageW(&m, 0, 0, 0) > 0) {
    pw::DispatchMessageW(&m);
    if (m.message == pw::WM_USER + 9) break;
  }
  sender.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer.load(), 49);
  ASSERT_EQ(threads.size(), 3u);
  for (std::thread::id t : threads) EXPECT_EQ(t, owner);
  EXPECT_EQ(pw::GetWindowThreadProcessId(w, nullptr), pw::GetCurrentThreadId());
}

TEST_F(MessageQueue, FramesAnotherProcessPostsJoinTheOwnersQueueInOrder) {
  const pw::HWND w = make();
  platform::window::testing::WindowPeer peer("sender", w);
  ASSERT_TRUE(peer.ready());
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(peer.Do("post " + std::to_string(pw::WM_USER + 1) + " " + std::to_string(i) + " 0"), "ok");
  ASSERT_EQ(peer.Do("post " + std::to_string(pw::WM_USER + 2) + " 0 0"), "ok");
  std::vector<pw::WPARAM> order;
  pw::MSG m;
  while (pw::GetMessageW(&m, 0, 0, 0) > 0) {
    EXPECT_EQ(m.hwnd, w);
    if (m.message == pw::WM_USER + 1) order.push_back(m.wParam);
    if (m.message == pw::WM_USER + 2) break;
  }
  ASSERT_EQ(order.size(), 20u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

// Mouse messages reach a window only where the cursor is: one posted from
// another process puts the cursor at its point over the window, so that leave
// tracking begun on it does not report the mouse gone at once (which would
// cancel a press between its button's down and up).
TEST_F(MessageQueue, AMouseMessageFromAnotherProcessPutsTheCursorOverTheWindow) {
  const pw::HWND w = make(pw::WS_POPUP | pw::WS_VISIBLE);
  pw::injectMouseMove(500, 400);  // elsewhere
  platform::window::testing::WindowPeer peer("sender", w);
  ASSERT_TRUE(peer.ready());
  const int64_t at = (12 << 16) | 20;
  ASSERT_EQ(peer.Do("post " + std::to_string(pw::WM_MOUSEMOVE) + " 0 " + std::to_string(at)), "ok");
  ASSERT_EQ(peer.Do("post " + std::to_string(pw::WM_USER + 2) + " 0 0"), "ok");
  pw::MSG m;
  while (pw::GetMessageW(&m, 0, 0, 0) > 0 && m.message != pw::WM_USER + 2) pw::DispatchMessageW(&m);
  pw::POINT cursor{};
  ASSERT_TRUE(pw::GetCursorPos(&cursor));
  pw::POINT client{cursor};
  pw::ScreenToClient(w, &client);
  EXPECT_EQ(client.x, 20);
  EXPECT_EQ(client.y, 12);
  pw::TRACKMOUSEEVENT track;
  track.dwFlags = pw::TME_LEAVE;
  track.hwndTrack = w;
  ASSERT_TRUE(pw::TrackMouseEvent(&track));
  const std::vector<pw::UINT> after = drain(w);
  EXPECT_EQ(std::count(after.begin(), after.end(), pw::WM_MOUSELEAVE), 0);
}

}  // namespace
