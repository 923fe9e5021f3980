/*
 * Runs posted tasks on one named thread through a message loop. The constructor returns once the
 * thread has started, and the destructor quits the loop and joins.
 */
#include "apps/docviewer/office_view/startup/ClientThread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace docviewer {

ClientThread::ClientThread() {
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), "applet_client");
    started.set_value();
    loop_.Run();
  });
  ready.wait();
}

ClientThread::~ClientThread() {
  loop_.Quit();
  if (thread_.joinable()) thread_.join();
}

bool ClientThread::Post(std::function<void()> task) { return loop_.taskRunner()->PostTask(std::move(task)); }

// Must not be called from this thread itself: the posted task could not start until the wait had
// given up.
bool ClientThread::RunAndWait(std::function<void()> task, std::chrono::milliseconds limit, support::Clock& clock) {
  // Shared with the posted task: when the wait gives up, the task may still
  // run later and must find its state alive.
  struct Completion {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto completion = std::make_shared<Completion>();
  // Fixed once, so an early wake-up does not lengthen the limit.
  const int64_t deadlineUs = clock.nowUs() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  if (!Post([completion, task = std::move(task)] {
        task();
        std::lock_guard<std::mutex> lock(completion->mutex);
        completion->done = true;
        completion->ended.notify_all();
      }))
    return false;
  std::unique_lock<std::mutex> lock(completion->mutex);
  while (!completion->done) {
    // `done` is read again under the lock, so a task that ended just at the deadline still counts
    // as ended.
    if (clock.waitUntil(completion->ended, lock, deadlineUs)) return completion->done;
  }
  return true;
}

}  // namespace docviewer
