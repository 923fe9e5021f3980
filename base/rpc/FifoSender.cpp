/*
 * Runs jobs one by one on a single worker thread, fed through a mutex-guarded queue. post either
 * appends a job and wakes the worker or hands it back through its drop action, while loop takes
 * jobs from the front until stop is set. Both sides work on a State held by shared_ptr, so the
 * loop never touches the sender object itself. Jobs, drop actions and log calls run with the mutex
 * released.
 */
#include "base/rpc/FifoSender.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/rpc/RpcLogger.h"

namespace rpc {

namespace {
constexpr const char* kSenderTag = "RpcEntity";
}

struct FifoSender::State {
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<Job> queue;
  size_t limit = kDefaultLimit;
  // Drops since a job was last queued; nonzero means the run's first drop has already been logged.
  size_t droppedInRun = 0;
  bool stop = false;
};

FifoSender::FifoSender() : m_state(std::make_shared<State>()) {}

FifoSender::~FifoSender() {
  std::deque<Job> left;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    // Emptying the queue in the same locked step as setting stop leaves each waiting job to this
    // destructor alone, which drops them in queue order after the join.
    left.swap(m_state->queue);
  }
  m_state->cond.notify_all();
  if (m_thread.joinable()) {
    // A completion that ends its own entity runs on this very thread; the
    // thread keeps the state and ends once the completion returns.
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
  if (!left.empty()) logFormatE(kSenderTag, "callAsync %zu queued calls dropped at the end.", left.size());
  for (Job& job : left)
    if (job.drop) job.drop();
}

FifoSender::Posted FifoSender::post(Job job) {
  enum { kNone, kNoThread, kFull, kStopped, kTakenAgain } note = kNone;
  size_t count = 0;
  bool queued = false;
  {
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stop) {
      note = kStopped;
    } else if (s.queue.size() >= s.limit) {
      // One line per run of drops: a peer that stalls must not flood the log.
      if (s.droppedInRun++ == 0) note = kFull;
      count = s.queue.size();
    } else {
      // Starting under the mutex keeps two first posts from both creating a thread. After a failed
      // start m_thread stays unjoinable, so the next post tries again.
      if (!m_thread.joinable()) {
        try {
          m_thread = std::thread(&FifoSender::loop, m_state);
        } catch (const std::system_error&) {
          note = kNoThread;
        }
      }
      if (m_thread.joinable()) {
        // With limit 2 and two jobs waiting, three more posts log one "2 calls waiting" line; the
        // next job accepted logs "3 dropped" and resets the count.
        if (s.droppedInRun != 0) {
          note = kTakenAgain;
          count = s.droppedInRun;
          s.droppedInRun = 0;
        }
        // The job is moved from only here, so the drop paths below can still use its name and drop
        // action.
        s.queue.push_back(std::move(job));
        queued = true;
      }
    }
  }
  switch (note) {
    case kNone: break;
    case kNoThread: logFormatE(kSenderTag, "callAsync func[%s] cannot start its thread.", job.name.c_str()); break;
    case kFull:
      logFormatE(kSenderTag, "callAsync func[%s] dropped: %zu calls waiting.", job.name.c_str(), count);
      break;
    case kStopped:
      logFormatE(kSenderTag, "callAsync func[%s] dropped: the sender has stopped.", job.name.c_str());
      break;
    case kTakenAgain: logFormatE(kSenderTag, "callAsync queue takes calls again, %zu dropped.", count); break;
  }
  if (queued) {
    m_state->cond.notify_one();
    return Posted::Queued;
  }
  if (job.drop) job.drop();
  return Posted::Dropped;
}

void FifoSender::setLimit(size_t limit) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->limit = limit;
}

size_t FifoSender::waiting() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->queue.size();
}

void FifoSender::loop(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    state->cond.wait(lock, [&state] { return state->stop || !state->queue.empty(); });
    if (state->stop) return;
    // Popped before it runs, so the job in progress does not count towards the limit.
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    try {
      job.run();
    } catch (const std::exception& e) {
      logFormatE(kSenderTag, "callAsync func[%s] completion threw: %s", job.name.c_str(), e.what());
    } catch (...) {
      logFormatE(kSenderTag, "callAsync func[%s] completion threw.", job.name.c_str());
    }
    job = Job{};  // its captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace rpc
