#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/utils/RkHandler.h"
#include "media/core/utils/RkThread.h"

// A thread that runs one looper: it creates the looper and its queue,
// publishes the looper, and gives every block to its target handler's
// HandleMessage, one at a time, until it quits.
class RkHandlerThread {
 public:
  RkHandlerThread();
  // Quits and joins.
  ~RkHandlerThread();
  RkHandlerThread(const RkHandlerThread&) = delete;
  RkHandlerThread& operator=(const RkHandlerThread&) = delete;

  // 0 when the thread runs; RK_ERROR_GENERAL_FAILED when it could not start
  // or was started before.
  int32_t start();
  // Ends the loop (blocks still queued are dropped, synchronous senders get
  // RK_ERROR_GENERAL_FAILED). Joins unless called on the looper's own thread.
  void quit();

  // Waits until the looper exists; null when the thread is not running or
  // quit meanwhile.
  std::shared_ptr<RkLooper> GetLooper();

 private:
  void threadLoop();

  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_running = false;
  bool m_started = false;
  std::shared_ptr<RkLooper> m_looper;
  std::atomic<bool> m_quitRequested{false};
  RkThread m_thread;
};
