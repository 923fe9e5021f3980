#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/utils/RkMessageQueue.h"

// The message loop of a handler thread: owns the queue that handlers post
// into, and says whether the loop has quit.
class RkLooper {
 public:
  RkLooper();
  std::shared_ptr<RkMessageQueue> queue() const { return m_queue; }
  bool isQuit() const;
  void setQuit();

 private:
  std::shared_ptr<RkMessageQueue> m_queue;
  mutable std::mutex m_mutex;
  bool m_quit = false;
};

// Sends messages to a looper's thread and handles them there. Always owned
// by a shared pointer: a sent block carries its handler as its target.
class RkHandler : public std::enable_shared_from_this<RkHandler> {
 public:
  explicit RkHandler(std::shared_ptr<RkLooper> looper);
  virtual ~RkHandler();

  // Posts the block to the looper's normal list with the given post mode.
  // RK_ERROR_GENERAL_INVALID_STATE without a looper or queue, after the
  // looper quit, or when this handler is not owned by a shared pointer; the
  // block then keeps its parameter object.
  virtual int32_t SendMessage(RkMessageQueue::MessageBlock& block, int32_t mode);
  virtual int32_t SendMessage(RkMessageQueue::MessageBlock& block);
  // Runs on the looper's thread; the base ignores the block.
  virtual int32_t HandleMessage(RkMessageQueue::MessageBlock& block);

 private:
  std::shared_ptr<RkMessageQueue> m_queue;
  std::shared_ptr<RkLooper> m_looper;
};
