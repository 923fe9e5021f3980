/*
 * Carries messages between the threads that own class windows. A send to another thread's window
 * queues a SentMessage in the owner's ThreadState and wakes the owner, whose processSent runs the
 * procedure and answers; the sender sleeps on its own queue's change count meanwhile. Posted
 * messages go to the threadmsg queue instead, and injected input to ThreadState::input. Functions
 * that take a State& do not lock, so the caller must hold its mutex; most of the others lock it
 * themselves and must be called without it.
 */
#include "platform/window/ClassWindowState.h"

#include <chrono>

#include "platform/threadmsg/ThreadMessageQueue.h"
#include "platform/window/WindowClasses.h"

namespace platform::window::detail {
namespace {

// Answers what is still waiting for the calling thread's windows when the
// thread ends, so that no sender waits for ever.
struct ThreadEnd {
  uint32_t thread = 0;
  ~ThreadEnd() {
    if (!thread) return;
    std::deque<SentMessage> orphans;
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      auto it = s.threads.find(thread);
      if (it == s.threads.end()) return;
      // Moved out under the lock and answered after it, with the thread's entry already gone.
      orphans = std::move(it->second.sent);
      s.threads.erase(it);
    }
    for (SentMessage& m : orphans) answer(m, 0);
  }
};

thread_local ThreadEnd t_end;

}  // namespace

// The initialiser runs once, even when threads race to the first call. It numbers the built-in
// classes from 0xC000: tool tips 0xC000, Edit 0xC001, the date picker 0xC002.
State& state() {
  // Outlives the threads that still send at exit.
  static State* s = [] {
    auto* made = new State;
    auto toolTips = std::make_shared<ClassRecord>();
    toolTips->name = u"tooltips_class32";
    toolTips->style = CS_DBLCLKS;
    toolTips->proc = &toolTipWindowProc;
    toolTips->system = true;
    toolTips->atom = made->nextAtom++;
    made->classes.push_back(toolTips);
    auto edit = std::make_shared<ClassRecord>();
    edit->name = u"Edit";
    edit->style = CS_DBLCLKS;
    edit->proc = &editWindowProc;
    edit->system = true;
    edit->atom = made->nextAtom++;
    made->classes.push_back(edit);
    auto picker = std::make_shared<ClassRecord>();
    picker->name = u"SysDateTimePick32";
    picker->proc = &dateTimePickerProc;
    picker->system = true;
    picker->atom = made->nextAtom++;
    made->classes.push_back(picker);
    return made;
  }();
  return *s;
}

ClassWindow* find(State& s, HWND window) {
  auto it = s.windows.find(window);
  return it == s.windows.end() ? nullptr : it->second.get();
}

// Climbs the parent links, not the owner links, so an owned pop-up is not in its owner's tree. An
// unknown `window` gives false.
bool inTree(State& s, HWND root, HWND window) {
  for (ClassWindow* w = find(s, window); w; w = w->parent ? find(s, w->parent) : nullptr)
    if (w->id == root) return true;
  return false;
}

bool isClassWindow(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return find(s, window) != nullptr;
}

uint32_t currentThread() {
  const uint32_t id = threadmsg::currentThreadId();
  // Arms the thread's ThreadEnd, which does nothing while its id is 0.
  t_end.thread = id;
  return id;
}

HWND topLevelOf(State& s, HWND window) {
  ClassWindow* w = find(s, window);
  while (w && w->parent) {
    ClassWindow* up = find(s, w->parent);
    if (!up) break;
    w = up;
  }
  return w ? w->id : 0;
}

// Adds the window's own corner to those of its ancestors: a child at (10, 20) in a top-level
// window at (100, 50) gives (110, 70).
POINT clientOrigin(State& s, const ClassWindow& w) {
  POINT p{w.rect.left, w.rect.top};
  const ClassWindow* up = w.parent ? find(s, w.parent) : nullptr;
  while (up) {
    p.x += up->rect.left;
    p.y += up->rect.top;
    up = up->parent ? find(s, up->parent) : nullptr;
  }
  return p;
}

// Copies of a message share the promise and the flag, and the exchange lets just one caller
// through; a second set_value on the promise would throw. Callers may hold the State mutex here,
// and wakeThread then locks the registry and the queue, so code that holds a queue's mutex must
// not lock the State.
void answer(SentMessage& message, LRESULT result) {
  if (!message.answer || message.answered->exchange(true)) return;
  message.answer->set_value(result);
  threadmsg::wakeThread(message.sender);
}

int processSent(uint32_t thread) {
  int handled = 0;
  for (;;) {
    SentMessage next;
    WNDPROC proc = nullptr;
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      auto it = s.threads.find(thread);
      if (it == s.threads.end() || it->second.sent.empty()) return handled;
      next = std::move(it->second.sent.front());
      it->second.sent.pop_front();
      ClassWindow* w = find(s, next.window);
      if (!w) {
        // The window went away while the message waited. The sender gets 0, and the message does
        // not count as handled.
        answer(next, 0);
        continue;
      }
      proc = w->proc;
      // The copy lets answerWindowMessages answer the sender while the procedure still runs; the
      // answer after the call is then ignored.
      it->second.inFlight.push_back(next);
    }
    const LRESULT result = CallWindowProcW(proc, next.window, next.message, next.wParam, next.lParam);
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      // Looked up again because the lock was off during the procedure, which may itself have sent
      // messages and so run processSent on this thread. The shared flag's address identifies this
      // message among the ones in flight.
      auto it = s.threads.find(thread);
      if (it != s.threads.end()) {
        auto& inFlight = it->second.inFlight;
        for (auto m = inFlight.begin(); m != inFlight.end(); ++m)
          if (m->answered == next.answered) {
            inFlight.erase(m);
            break;
          }
      }
    }
    answer(next, result);
    ++handled;
  }
}

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  const uint32_t self = currentThread();
  WNDPROC proc = nullptr;
  uint32_t owner = 0;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = find(s, window);
    if (!w) return 0;
    proc = w->proc;
    owner = w->thread;
  }
  if (owner == self) return CallWindowProcW(proc, window, message, wParam, lParam);
  SentMessage m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.sender = self;
  m.answer = std::make_shared<std::promise<LRESULT>>();
  m.answered = std::make_shared<std::atomic<bool>>(false);
  std::future<LRESULT> result = m.answer->get_future();
  {
    std::lock_guard lock(s.mutex);
    // The lock was released since the first lookup, so the window may be gone; queueing for it now
    // could leave the sender without an answer.
    if (!find(s, window)) return 0;
    s.threads[owner].sent.push_back(m);
  }
  threadmsg::wakeThread(owner);
  // While waiting, the sender handles what others send to it: two threads
  // that send to each other never wait for ever.
  for (;;) {
    // Read before the work and the check of the result: an answer or a new message that arrives
    // after them has moved the count, so the wait below returns at once.
    const uint64_t seen = threadmsg::changeCount(self);
    processSent(self);
    if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    threadmsg::waitForChange(self, seen, -1);
  }
  return result.get();
}

bool post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  threadmsg::Message m;
  uint32_t owner = 0;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = find(s, window);
    if (!w) return false;
    owner = w->thread;
    m.x = s.cursor.x;
    m.y = s.cursor.y;
  }
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.window = window;
  m.time = tickCount();
  return threadmsg::postMessageRecord(owner, m);
}

void postInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  uint32_t owner = 0;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = find(s, window);
    if (!w) return;
    owner = w->thread;
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = tickCount();
    m.pt = s.cursor;
    s.threads[owner].input.push_back(m);
  }
  // Input lies outside the threadmsg queue, so nothing else would end the owner's waitForChange.
  threadmsg::wakeThread(owner);
}

void wakeOwner(HWND window) {
  uint32_t owner = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = find(s, window);
    if (!w) return;
    owner = w->thread;
  }
  threadmsg::wakeThread(owner);
}

// Waiting messages are answered and erased; those in flight are only answered, since processSent
// removes its own entry when the procedure returns.
void answerWindowMessages(State& s, HWND window) {
  for (auto& [thread, ts] : s.threads) {
    for (auto it = ts.sent.begin(); it != ts.sent.end();) {
      if (it->window == window) {
        answer(*it, 0);
        it = ts.sent.erase(it);
      } else {
        ++it;
      }
    }
    for (SentMessage& m : ts.inFlight)
      if (m.window == window) answer(m, 0);
  }
}

int64_t nowUs() { return threadmsg::queueClock().nowUs(); }

DWORD tickCount() { return static_cast<DWORD>(static_cast<uint64_t>(nowUs()) / 1000u); }

// The right and bottom edges lie outside: with left 0 and right 10, x = 9 is in and x = 10 is not.
bool pointInRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace platform::window::detail
