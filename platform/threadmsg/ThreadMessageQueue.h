// In-process thread messages: each thread that receives messages owns a queue
// known by a 32-bit thread id; any thread may post to it, the owner takes the
// messages in order. Stands in for PostThreadMessageW and GetMessageW.
//
// A queue exists from allocateThreadId() (called by the thread's creator, so
// that messages posted before the thread runs are kept) until
// releaseThreadId(). Waiting goes through a support::Clock so that a test on a
// manual clock sees the waiting thread as asleep.
#pragma once

#include <cstdint>
#include <functional>

#include "support/Clock.h"

namespace platform::threadmsg {

inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // Window messages (platform/window) carry their window, the time they were
  // posted (milliseconds of the clock) and the cursor's screen position then.
  uint32_t window = 0;
  uint32_t time = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// A new queue and its id (never 0). The caller hands the id to the thread.
uint32_t allocateThreadId();
// Ends the queue; messages still in it are dropped, later posts fail.
void releaseThreadId(uint32_t threadId);
// Appends a message to the thread's queue. False (nothing queued) when no
// queue has that id, as PostThreadMessageW fails for an unknown thread.
bool postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Takes the oldest message of the queue, waiting for one. Returns 0 for
// WM_QUIT, -1 when no queue has that id, else 1.
int getMessage(uint32_t threadId, Message* out);
// The clock that waits use (not owned); null restores the steady clock.
void setClock(support::Clock* clock);
// Number of messages waiting in a queue (0 for an unknown id).
int pendingMessages(uint32_t threadId);
// Posts a whole record (window, time and point included); false as above.
bool postMessageRecord(uint32_t threadId, const Message& message);

// The calling thread's own queue, made on its first use and ended when the
// thread ends (for window message loops, which never hand their id out first).
uint32_t currentThreadId();
// Takes (or, with remove false, copies) the oldest message that `accept`
// takes; false when none does or no queue has that id. Never waits.
bool peekMessage(uint32_t threadId, Message* out, const std::function<bool(const Message&)>& accept, bool remove);
// Counts every post to the queue and every wakeThread: a loop reads it,
// looks for work, and sleeps with waitForChange until it moves.
uint64_t changeCount(uint32_t threadId);
// Sleeps until the queue's change count differs from `seen` or the clock
// reaches `deadlineUs` (below 0: no deadline). Returns at once for an
// unknown or released queue.
void waitForChange(uint32_t threadId, uint64_t seen, int64_t deadlineUs);
// Wakes a waitForChange on the queue without posting anything (work that
// lives outside the queue arrived: a sent message, a timer).
void wakeThread(uint32_t threadId);
// The clock the queues wait on (the steady clock unless setClock chose one).
support::Clock& queueClock();

// Messages waiting in all queues of the process: a manual-clock test waits
// for 0 before it moves the time.
int totalPendingMessages();

}  // namespace platform::threadmsg
