/*
 * Maps thread ids to queues, each with its own mutex and condition variable. A call copies the
 * queue's shared_ptr out under the registry mutex, lets that mutex go and then locks the queue
 * alone, so a thread asleep on one queue does not hold up the others. Posts and wakeThread raise
 * the queue's change count and notify, a release sets a flag and notifies, and the waiters test
 * their condition again after each wake-up.
 */
#include "platform/threadmsg/ThreadMessageQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace platform::threadmsg {
namespace {

// A caller can still hold the shared_ptr after the id has left the registry; `released` is how it
// learns that the queue has ended.
struct Queue {
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<Message> messages;
  bool released = false;
  uint64_t changes = 0;
};

// Changed only with the affected queue's mutex held, beside the change to its `messages`, so it
// follows the sum of the queue lengths.
std::atomic<int> g_totalPending{0};

struct Registry {
  std::mutex mutex;
  std::map<uint32_t, std::shared_ptr<Queue>> queues;
  uint32_t nextId = 0x1000;
  std::atomic<support::Clock*> clock{nullptr};
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every thread that may still post
  return *r;
}

std::shared_ptr<Queue> find(uint32_t id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.queues.find(id);
  return it == r.queues.end() ? nullptr : it->second;
}

// A wait for a message looks again after this long (a deadline, unlike the
// largest time value, converts to any clock's units without overflow).
constexpr int64_t kIdleWaitUs = 3600LL * 1000000LL;

support::Clock& clock() {
  support::Clock* c = registry().clock.load();
  return c ? *c : support::steadyClock();
}

}  // namespace

uint32_t allocateThreadId() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  uint32_t id = r.nextId++;
  // After 0xFFFFFFFF the counter wraps to 0, which stands for "no thread", so numbering restarts
  // at 0x1000.
  if (r.nextId == 0) r.nextId = 0x1000;
  r.queues[id] = std::make_shared<Queue>();
  return id;
}

void releaseThreadId(uint32_t threadId) {
  std::shared_ptr<Queue> q;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.queues.find(threadId);
    if (it == r.queues.end()) return;
    q = it->second;
    r.queues.erase(it);
  }
  std::lock_guard<std::mutex> lock(q->mutex);
  q->released = true;
  // Dropped messages must leave the total too, or a test waiting for 0 would never see it.
  g_totalPending -= static_cast<int>(q->messages.size());
  q->messages.clear();
  q->cond.notify_all();
}

bool postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Message m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return postMessageRecord(threadId, m);
}

bool postMessageRecord(uint32_t threadId, const Message& message) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q) return false;
  std::lock_guard<std::mutex> lock(q->mutex);
  // The release may have come between find() and this lock; a message pushed now would stay in the
  // total with nobody to take it.
  if (q->released) return false;
  q->messages.push_back(message);
  ++q->changes;
  ++g_totalPending;
  q->cond.notify_all();
  return true;
}

namespace {

// Ends the calling thread's own queue with the thread.
struct OwnQueue {
  uint32_t id = 0;
  ~OwnQueue() {
    if (id) releaseThreadId(id);
  }
};

thread_local OwnQueue t_ownQueue;

}  // namespace

uint32_t currentThreadId() {
  if (!t_ownQueue.id) t_ownQueue.id = allocateThreadId();
  return t_ownQueue.id;
}

bool peekMessage(uint32_t threadId, Message* out, const std::function<bool(const Message&)>& accept, bool remove) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q || !out) return false;
  std::lock_guard<std::mutex> lock(q->mutex);
  for (auto it = q->messages.begin(); it != q->messages.end(); ++it) {
    // `accept` runs with the queue's mutex held, so it must not call anything that locks this
    // queue again.
    if (accept && !accept(*it)) continue;
    *out = *it;
    if (remove) {
      q->messages.erase(it);
      --g_totalPending;
    }
    return true;
  }
  return false;
}

uint64_t changeCount(uint32_t threadId) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q) return 0;
  std::lock_guard<std::mutex> lock(q->mutex);
  return q->changes;
}

void waitForChange(uint32_t threadId, uint64_t seen, int64_t deadlineUs) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q) return;
  std::unique_lock<std::mutex> lock(q->mutex);
  // The count is compared under the mutex that posts and wakes take, so a change made after the
  // caller read `seen` ends the wait at once instead of being lost.
  while (q->changes == seen && !q->released) {
    const int64_t now = clock().nowUs();
    if (deadlineUs >= 0 && now >= deadlineUs) return;
    clock().waitUntil(q->cond, lock, deadlineUs >= 0 ? deadlineUs : now + kIdleWaitUs);
  }
}

void wakeThread(uint32_t threadId) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mutex);
  ++q->changes;
  q->cond.notify_all();
}

support::Clock& queueClock() { return clock(); }

int getMessage(uint32_t threadId, Message* out) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q || !out) return -1;
  std::unique_lock<std::mutex> lock(q->mutex);
  // Tests for messages rather than the change count, so a wakeThread only makes this loop look
  // again and sleep on.
  while (q->messages.empty() && !q->released)
    clock().waitUntil(q->cond, lock, clock().nowUs() + kIdleWaitUs);
  if (q->messages.empty()) return -1;
  *out = q->messages.front();
  q->messages.pop_front();
  --g_totalPending;
  // WM_QUIT is removed from the queue and copied to `out` like any other message; only the result
  // differs.
  return out->message == WM_QUIT ? 0 : 1;
}

void setClock(support::Clock* c) { registry().clock.store(c); }

int totalPendingMessages() { return g_totalPending.load(); }

int pendingMessages(uint32_t threadId) {
  std::shared_ptr<Queue> q = find(threadId);
  if (!q) return 0;
  std::lock_guard<std::mutex> lock(q->mutex);
  return static_cast<int>(q->messages.size());
}

}  // namespace platform::threadmsg
