// The messenger's requests to show another file (control event 4), carried
// out on a thread of their own: loading a page may take long, and the
// channel's reader must never wait for it, or the heartbeat answers queued
// behind the request would count too late.
//
// The page shows one file at a time, so only the newest request matters: a
// newer text replaces one that waits, and a backlog of requests costs one
// text, never a queue.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace docviewer {

class PageOpenQueue {
 public:
  using Open = std::function<void(const std::string& text)>;

  explicit PageOpenQueue(Open open);
  ~PageOpenQueue();
  PageOpenQueue(const PageOpenQueue&) = delete;
  PageOpenQueue& operator=(const PageOpenQueue&) = delete;

  // Hands the text over on the queue's thread, after the one in progress;
  // replaces a text that still waits. Dropped once stopped.
  void Post(std::string text);
  // Drops what waits and waits for the hand-over in progress (not when
  // called from inside it); nothing is handed over afterwards.
  void Stop();

 private:
  void Run();

  Open open_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace docviewer
