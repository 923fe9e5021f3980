#include "apps/docviewer/ipc_client/PageOpenQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <optional>
#include <utility>

namespace docviewer {

struct PageOpenQueue::State {
  explicit State(Open o) : open(std::move(o)) {}

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || waiting.has_value(); });
      if (stopping) return;
      std::string text = std::move(*waiting);
      waiting.reset();
      lock.unlock();
      open(text);
      lock.lock();
    }
  }

  const Open open;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::string> waiting;
  bool stopping = false;
};

PageOpenQueue::PageOpenQueue(Open open) : state_(std::make_shared<State>(std::move(open))) {
  thread_ = std::thread([state = state_] {
    pthread_setname_np(pthread_self(), "ipc_page_thread");
    state->Run();
  });
  threadId_ = thread_.get_id();
}

PageOpenQueue::~PageOpenQueue() {
  Stop();
  std::lock_guard<std::mutex> lock(joinLock_);
  // Only the queue's own thread gets here with the thread still joinable: it
  // holds the state, and ends once the hand-over that destroys the queue
  // returns.
  if (thread_.joinable()) thread_.detach();
}

void PageOpenQueue::Post(std::string text) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return;
    state_->waiting = std::move(text);
  }
  state_->wake.notify_one();
}

void PageOpenQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->waiting.reset();
  }
  state_->wake.notify_one();
  // A thread cannot wait for itself: from inside a hand-over the thread is
  // joined later, by the owner, or left to end by itself.
  if (std::this_thread::get_id() == threadId_) return;
  std::lock_guard<std::mutex> lock(joinLock_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace docviewer
