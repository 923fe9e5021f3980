/*
 * Finds a thread's next message and carries it to the code that handles it. GetMessageW and
 * PeekMessageW share takeMessage, which tries posted messages, input, quit, paint and timers in
 * that order and, for GetMessageW, sleeps and tries again. TranslateMessage and DispatchMessageW
 * then act on the message the caller got. Windows, timers, hooks and the quit flag live in one
 * shared state under one mutex. That mutex is released before a hook, timer procedure or window
 * procedure runs, because those may call back into these functions.
 */
#include "platform/window/MessageQueue.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/threadmsg/ThreadMessageQueue.h"
#include "platform/window/ClassWindowState.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowInput.h"

namespace platform::window {
namespace {

using detail::ClassWindow;
using detail::State;

constexpr UINT kMinimumElapseMs = 10;
// As a window filter this takes only messages and timers without a window, while 0 takes those of
// every window.
constexpr HWND kThreadMessagesOnly = 0xFFFFFFFFu;

struct Filter {
  HWND window = 0;
  UINT min = 0;
  UINT max = 0;

  // 0 and 0 mean no limit; otherwise both ends belong to the range, so min equal to max picks a
  // single message.
  bool takesMessage(UINT message) const { return (min == 0 && max == 0) || (message >= min && message <= max); }
  bool takesWindow(HWND hwnd) const {
    if (window == 0) return true;
    if (window == kThreadMessagesOnly) return hwnd == 0;
    return hwnd == window;
  }
  bool takes(HWND hwnd, UINT message) const { return takesWindow(hwnd) && takesMessage(message); }
};

MSG fromQueue(const threadmsg::Message& m) {
  MSG out;
  out.hwnd = m.window;
  out.message = m.message;
  out.wParam = m.wParam;
  out.lParam = m.lParam;
  out.time = m.time;
  out.pt = POINT{m.x, m.y};
  return out;
}

// The hooks see (and may change) each message handed out.
void runHooks(uint32_t thread, MSG* msg, bool removed) {
  // Only the newest hook is called here; an older one runs when the newer passes the message on
  // through CallNextHookEx. The pointer is copied under the lock and called after it is released.
  HOOKPROC first = nullptr;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    auto it = s.threads.find(thread);
    if (it == s.threads.end() || it->second.hooks.empty()) return;
    first = it->second.hooks.front().proc;
  }
  first(HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
}

// The due timer that comes first (the earliest deadline), as WM_TIMER; with
// remove its next deadline is one period from now.
bool takeTimer(State& s, uint32_t thread, const Filter& filter, bool remove, MSG* out) {
  // The caller holds the state mutex, here as in takePaint and nextDeadline.
  if (!filter.takesMessage(WM_TIMER)) return false;
  const int64_t now = detail::nowUs();
  detail::Timer* best = nullptr;
  HWND bestWindow = 0;
  UINT_PTR bestId = 0;
  auto consider = [&](HWND window, std::map<UINT_PTR, detail::Timer>& timers) {
    if (!filter.takesWindow(window)) return;
    for (auto& [id, timer] : timers)
      if (timer.dueUs <= now && (!best || timer.dueUs < best->dueUs)) {
        best = &timer;
        bestWindow = window;
        bestId = id;
      }
  };
  for (auto& [id, w] : s.windows)
    if (w->thread == thread) consider(id, w->timers);
  // Looked at after the windows, and only a strictly earlier deadline replaces the best one, so a
  // window timer wins a tie.
  consider(0, s.threads[thread].timers);
  if (!best) return false;
  out->hwnd = bestWindow;
  out->message = WM_TIMER;
  out->wParam = bestId;
  out->lParam = reinterpret_cast<LPARAM>(best->proc);
  out->time = detail::tickCount();
  out->pt = s.cursor;
  // Counted from now and not from the old deadline, so missed periods do not pile up: a 100 ms
  // timer taken 350 ms late gives one message and is next due 100 ms from now.
  if (remove) best->dueUs = now + int64_t{best->elapseMs} * 1000;
  return true;
}

// The oldest visible window of the thread with an update region.
bool takePaint(State& s, uint32_t thread, const Filter& filter, MSG* out) {
  if (!filter.takesMessage(WM_PAINT)) return false;
  ClassWindow* best = nullptr;
  for (auto& [id, w] : s.windows) {
    if (w->thread != thread || !w->updatePending || !filter.takesWindow(id) || w->destroying) continue;
    if (!(w->style & WS_VISIBLE)) continue;
    if (!best || w->serial < best->serial) best = w.get();
  }
  if (!best) return false;
  // The pending update is not cleared here, even when the caller removes messages, so the window
  // gets WM_PAINT again until its updatePending flag is reset.
  out->hwnd = best->id;
  out->message = WM_PAINT;
  out->wParam = 0;
  out->lParam = 0;
  out->time = detail::tickCount();
  out->pt = s.cursor;
  return true;
}

// The earliest time something of the thread falls due (-1: nothing).
int64_t nextDeadline(State& s, uint32_t thread) {
  int64_t next = -1;
  auto consider = [&](const std::map<UINT_PTR, detail::Timer>& timers) {
    for (const auto& [id, timer] : timers)
      if (next < 0 || timer.dueUs < next) next = timer.dueUs;
  };
  for (auto& [id, w] : s.windows)
    if (w->thread == thread) consider(w->timers);
  consider(s.threads[thread].timers);
  // The hover time counts too, since a sleeping thread must wake for postDueHover to run.
  const int64_t hover = detail::hoverDeadline(s, thread);
  if (hover >= 0 && (next < 0 || hover < next)) next = hover;
  return next;
}

// One message for the thread, in the platform's order; false when none is
// there (and `wait` is false). *quit tells a WM_QUIT.
bool takeMessage(MSG* msg, const Filter& filter, bool remove, bool wait) {
  const uint32_t self = detail::currentThread();
  State& s = detail::state();
  for (;;) {
    // Read before the search, so that waitForChange can tell a change that came during the search
    // from one already looked at.
    const uint64_t seen = threadmsg::changeCount(self);
    // Both calls run without the state mutex and ahead of the search, so a hover message that
    // falls due now can be found in this same round.
    detail::processSent(self);
    detail::postDueHover(self);
    threadmsg::Message queued;
    if (threadmsg::peekMessage(
            self, &queued, [&](const threadmsg::Message& m) { return filter.takes(m.window, m.message); }, remove)) {
      *msg = fromQueue(queued);
      runHooks(self, msg, remove);
      return true;
    }
    bool found = false;
    {
      std::lock_guard lock(s.mutex);
      detail::ThreadState& ts = s.threads[self];
      for (auto it = ts.input.begin(); it != ts.input.end() && !found; ++it) {
        if (!filter.takes(it->hwnd, it->message)) continue;
        *msg = *it;
        if (remove) ts.input.erase(it);
        found = true;
      }
      // Quit is a flag and not a queued message, so it shows up only when no posted message or
      // input passes the filter. The window filter does not apply to it, and a peek without
      // removal leaves it set.
      if (!found && ts.quit && filter.takesMessage(WM_QUIT)) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(ts.quitCode);
        msg->time = detail::tickCount();
        if (remove) ts.quit = false;
        found = true;
      }
      // Paint goes before timers, so a due timer waits while a window that passes the filter still
      // needs painting.
      if (!found) found = takePaint(s, self, filter, msg);
      if (!found) found = takeTimer(s, self, filter, remove, msg);
    }
    if (found) {
      runHooks(self, msg, remove);
      return true;
    }
    if (!wait) return false;
    int64_t deadline = -1;
    {
      std::lock_guard lock(s.mutex);
      deadline = nextDeadline(s, self);
    }
    threadmsg::waitForChange(self, seen, deadline);
  }
}

// The character for a key on a US layout, 0 when it has none. Bit 0x80 of a key's state means held
// down, bit 0x01 of Caps Lock means switched on.
char16_t typedCharacter(int vk, const std::array<uint8_t, 256>& keys) {
  const bool shift = keys[VK_SHIFT] & 0x80;
  const bool control = keys[VK_CONTROL] & 0x80;
  const bool caps = keys[VK_CAPITAL] & 0x01;
  if (vk >= 'A' && vk <= 'Z') {
    // Control with a letter gives the control codes 1 to 26: Ctrl+C is 67 - 65 + 1 = 3.
    if (control) return static_cast<char16_t>(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other: with both, 'A' gives 65 - 65 + 97 = 97, a small 'a'.
    return static_cast<char16_t>((shift != caps) ? vk : vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9') {
    // Indexed by the digit, so Shift+2 gives '@'.
    static constexpr char16_t kShifted[] = u")!@#$%^&*(";
    return shift ? kShifted[vk - '0'] : static_cast<char16_t>(vk);
  }
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_TAB: return u'\t';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_ESCAPE: return 0x1B;
    default: return 0;
  }
}

}  // namespace

int GetMessageW(MSG* msg, HWND window, UINT min, UINT max) {
  if (!msg) return -1;
  // The result can be ignored, since a waiting call returns only with a message. The test below
  // reads the message after the hooks ran, so a hook that changes it also decides the answer.
  takeMessage(msg, Filter{window, min, max}, true, true);
  return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessageW(MSG* msg, HWND window, UINT min, UINT max, UINT remove) {
  if (!msg) return false;
  return takeMessage(msg, Filter{window, min, max}, (remove & PM_REMOVE) != 0, false);
}

bool TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  char16_t typed = 0;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    // Uses the key state at the time of translation, not the one when the key went down.
    typed = typedCharacter(static_cast<int>(msg->wParam & 0xFF), s.keys);
  }
  if (!typed) return false;
  // The character is posted, not handed to the window directly, so it comes back through the
  // message loop; without a window it goes to the calling thread.
  return msg->hwnd ? detail::post(msg->hwnd, WM_CHAR, typed, msg->lParam)
                   : PostThreadMessageW(GetCurrentThreadId(), WM_CHAR, typed, msg->lParam);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // lParam carries the timer's own procedure, put there by takeTimer. It runs in place of the
  // window procedure, and before the window check, so thread timers without a window work too.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, detail::tickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, msg->hwnd);
    // The window may have gone since the message was taken; the message is then dropped.
    if (!w) return 0;
    proc = w->proc;
  }
  return CallWindowProcW(proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Only sets the flag that takeMessage turns into WM_QUIT; a second call before that replaces the
// exit code. The wake-up lets a thread already asleep in takeMessage see it.
void PostQuitMessage(int exitCode) {
  const uint32_t self = detail::currentThread();
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    detail::ThreadState& ts = s.threads[self];
    ts.quit = true;
    ts.quitCode = exitCode;
  }
  threadmsg::wakeThread(self);
}

// Without a window the message goes to the calling thread. Windows known to isClassWindow take the
// internal path, other ids go through PostMessage; SendMessageW makes the same split.
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  if (detail::isClassWindow(window)) return detail::post(window, message, wParam, lParam);
  return PostMessage(window, message, wParam, lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (detail::isClassWindow(window)) return detail::send(window, message, wParam, lParam);
  return static_cast<LRESULT>(SendMessage(window, message, wParam, lParam));
}

bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  threadmsg::Message m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = detail::tickCount();
  return threadmsg::postMessageRecord(threadId, m);
}

DWORD GetCurrentThreadId() { return detail::currentThread(); }

// An unknown window answers 0 and also sets *processId to 0. The search covers this process's own
// state, hence the caller's process id for a window that is found.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (processId) *processId = w ? static_cast<DWORD>(::getpid()) : 0;
  return w ? w->thread : 0;
}

HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  const uint32_t self = detail::currentThread();
  // Only WH_GETMESSAGE hooks on the calling thread are taken; a thread id of 0 also means that
  // thread and not all threads.
  if (type != WH_GETMESSAGE || !proc || (threadId != 0 && threadId != self)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  detail::Hook hook;
  hook.handle = reinterpret_cast<HHOOK>(s.nextHook++);
  hook.proc = proc;
  auto& hooks = s.threads[self].hooks;
  // Inserted at the front, so the newest hook runs first; runHooks and CallNextHookEx rely on this
  // order.
  hooks.insert(hooks.begin(), hook);
  return hook.handle;
}

bool UnhookWindowsHookEx(HHOOK hook) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  // Searches every thread's hooks, so a hook can be removed from a thread other than its own.
  for (auto& [thread, ts] : s.threads)
    for (auto it = ts.hooks.begin(); it != ts.hooks.end(); ++it)
      if (it->handle == hook) {
        ts.hooks.erase(it);
        return true;
      }
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return false;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  HOOKPROC next = nullptr;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    auto& hooks = s.threads[detail::currentThread()].hooks;
    // With hooks C, B, A (newest first), a call with C's handle runs B. The last hook, or a handle
    // not in the calling thread's list, gives 0.
    for (size_t i = 0; i < hooks.size(); ++i)
      if (hooks[i].handle == hook) {
        if (i + 1 < hooks.size()) next = hooks[i + 1].proc;
        break;
      }
  }
  return next ? next(code, wParam, lParam) : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  detail::Timer timer;
  // An elapse of 0 becomes 10 ms, so that a timer is not due again the moment it was taken.
  timer.elapseMs = std::max(elapseMs, kMinimumElapseMs);
  timer.dueUs = detail::nowUs() + int64_t{timer.elapseMs} * 1000;
  timer.proc = proc;
  State& s = detail::state();
  UINT_PTR answer = 0;
  uint32_t owner = 0;
  {
    std::lock_guard lock(s.mutex);
    if (window) {
      ClassWindow* w = detail::find(s, window);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      // Setting an id the window already uses replaces that timer and starts its period afresh.
      w->timers[id] = timer;
      owner = w->thread;
      // 0 would read as failure, so a window timer with id 0 answers 1; it is still stored under
      // 0, and KillTimer needs that id.
      answer = id ? id : 1;
    } else {
      owner = detail::currentThread();
      detail::ThreadState& ts = s.threads[owner];
      // A given id counts only if the thread already has that timer, which is then replaced;
      // otherwise a new id is handed out. The counter skips 0 when it wraps, as 0 means failure.
      if (!id || !ts.timers.count(id)) {
        id = ts.nextThreadTimer++;
        if (ts.nextThreadTimer == 0) ts.nextThreadTimer = 1;
      }
      ts.timers[id] = timer;
      answer = id;
    }
  }
  threadmsg::wakeThread(owner);  // a waiting loop takes the new deadline
  return answer;
}

// A window's timer can be stopped from any thread, a thread timer only from its own. No wake-up is
// needed: a thread sleeping towards the old deadline finds nothing due and waits again.
bool KillTimer(HWND window, UINT_PTR id) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  if (window) {
    ClassWindow* w = detail::find(s, window);
    return w && w->timers.erase(id) > 0;
  }
  return s.threads[detail::currentThread()].timers.erase(id) > 0;
}

DWORD GetTickCount() { return detail::tickCount(); }

void setClock(support::Clock* clock) { threadmsg::setClock(clock); }

}  // namespace platform::window
