// One worker thread that runs posted jobs one at a time, in posting order.
// Destroying it drops the jobs not yet started, lets the running one finish
// and joins the thread; destroyed on its own thread (by the job that drops the
// last reference to its owner) it detaches instead, and the thread ends once
// that job returns.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class RkIoThread {
 public:
  RkIoThread();
  ~RkIoThread();
  RkIoThread(const RkIoThread&) = delete;
  RkIoThread& operator=(const RkIoThread&) = delete;

  void Post(std::function<void()> job);
  // True on the worker thread itself.
  bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Queue;
  static void Run(const std::shared_ptr<Queue>& queue);

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};
