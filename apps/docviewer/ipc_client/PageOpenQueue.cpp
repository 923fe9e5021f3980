#include "apps/docviewer/ipc_client/PageOpenQueue.h"

#include <pthread.h>

#include <utility>

namespace docviewer {

PageOpenQueue::PageOpenQueue(Open open) : open_(std::move(open)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "ipc_page_thread");
    Run();
  });
}

PageOpenQueue::~PageOpenQueue() { Stop(); }

void PageOpenQueue::Post(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    waiting_ = std::move(text);
  }
  wake_.notify_one();
}

void PageOpenQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_one();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void PageOpenQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
    if (stopping_) return;
    std::string text = std::move(*waiting_);
    waiting_.reset();
    lock.unlock();
    open_(text);
    lock.lock();
  }
}

}  // namespace docviewer
