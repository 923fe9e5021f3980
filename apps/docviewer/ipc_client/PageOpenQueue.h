// The messenger's requests to show another file (control event 4), carried
// out on a thread of their own: loading a page may take long, and the
// channel's reader must never wait for it, or the heartbeat answers queued
// behind the request would count too late.
//
// The page shows one file at a time, so only the newest request matters: a
// newer text replaces one that waits, and a backlog of requests costs one
// text, never a queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace docviewer {

class PageOpenQueue {
 public:
  using Open = std::function<void(const std::string& text)>;

  explicit PageOpenQueue(Open open);
  // Stops and waits for the thread; from inside a hand-over (the queue's own
  // thread) the thread is left to end by itself once the hand-over returns.
  ~PageOpenQueue();
  PageOpenQueue(const PageOpenQueue&) = delete;
  PageOpenQueue& operator=(const PageOpenQueue&) = delete;

  // Hands the text over on the queue's thread, after the one in progress;
  // replaces a text that still waits. Dropped once stopped.
  void Post(std::string text);
  // Drops what waits; nothing is handed over afterwards. From another thread
  // it waits for the hand-over in progress and the thread's end; from inside
  // a hand-over it only tells the thread to end when that returns.
  void Stop();

 private:
  // What the thread touches, owned by the thread and the queue together: a
  // queue destroyed from inside a hand-over cannot wait for its own thread.
  struct State;

  std::shared_ptr<State> state_;
  std::thread::id threadId_;
  std::mutex joinLock_;  // one caller at a time joins or detaches thread_
  std::thread thread_;
};

}  // namespace docviewer
