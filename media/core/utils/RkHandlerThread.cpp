/*
 * Runs a message loop on its own thread and manages its start, publication and end. start marks
 * the thread as running and launches threadLoop, which publishes the looper that GetLooper waits
 * for. quit sets a flag and posts an empty block, so that a loop blocked in getMessage wakes up
 * and sees it. m_mutex guards the looper pointer and the state flags, and m_cond announces their
 * changes.
 */
#include "media/core/utils/RkHandlerThread.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kHandlerThreadTag = "RkLooper";
constexpr const char* kGetLooper = "RkHandlerThread::GetLooper";
}  // namespace

RkHandlerThread::RkHandlerThread() = default;

RkHandlerThread::~RkHandlerThread() {
  quit();
  if (m_thread.joinable()) m_thread.join();
}

int32_t RkHandlerThread::start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing sets m_started back, so an object can be started once only, even after quit or a
    // failed launch.
    if (m_started) return RK_ERROR_GENERAL_FAILED;
    m_started = true;
    // Set before the launch so that a GetLooper call right after start waits for the looper
    // instead of taking the thread for stopped.
    m_running = true;
  }
  m_thread = RkThread(&RkHandlerThread::threadLoop, this);
  if (!m_thread.joinable()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    // Releases GetLooper callers that already wait for a looper which will not come.
    m_cond.notify_all();
    return RK_ERROR_GENERAL_FAILED;
  }
  return 0;
}

void RkHandlerThread::quit() {
  // Must precede the wake-up block: the loop tests the flag after taking a block, and would
  // otherwise go back to waiting. If no looper is published yet, the flag alone suffices, as the
  // loop tests it before its first wait.
  m_quitRequested.store(true);
  std::shared_ptr<RkLooper> looper;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    looper = m_looper;
  }
  if (looper) {
    // A block without a target only wakes the loop.
    RkMessageQueue::MessageBlock wake;
    looper->queue()->postMessage(wake, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  }
  // Joined without holding m_mutex, which threadLoop needs for its last steps; holding it would
  // deadlock. A thread can't join itself, hence the test.
  if (m_thread.joinable() && !m_thread.isSameThread(RkThread::currentThread())) m_thread.join();
}

std::shared_ptr<RkLooper> RkHandlerThread::GetLooper() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_running) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kHandlerThreadTag, "%s, thread is quit", kGetLooper);
    return nullptr;
  }
  // Testing the condition again covers spurious wake-ups and a thread that ends while callers
  // wait.
  while (m_running && !m_looper) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kHandlerThreadTag, "%s, looper is null", kGetLooper);
    m_cond.wait(lock);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kHandlerThreadTag, "%s, return looper:%p", kGetLooper,
              static_cast<void*>(m_looper.get()));
  return m_running ? m_looper : nullptr;
}

void RkHandlerThread::threadLoop() {
  std::shared_ptr<RkLooper> looper = std::make_shared<RkLooper>();
  std::shared_ptr<RkMessageQueue> queue = looper->queue();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_looper = looper;
    m_cond.notify_all();
  }
  while (!m_quitRequested.load()) {
    RkMessageQueue::MessageBlock block;
    queue->getMessage(block, RkMessageQueue::kTakeNormal, true);
    if (m_quitRequested.load()) {
      // A synchronous sender is waiting for a reply, so it gets one even though its block isn't
      // handled.
      if (block.bSync) queue->replyMessage(RK_ERROR_GENERAL_FAILED);
      break;
    }
    int32_t result = 0;
    if (block.target) result = block.target->HandleMessage(block);
    if (block.bSync) queue->replyMessage(result);
  }
  // Marked before the queue is emptied, so that handlers refuse new messages from here on.
  looper->setQuit();
  // Drops what is left; queued blocks hold their handlers, which hold the looper.
  queue->setConsumerActive(false);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_looper.reset();
  m_cond.notify_all();
}
