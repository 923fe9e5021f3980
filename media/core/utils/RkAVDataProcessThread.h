#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "media/core/utils/RkMessageQueue.h"
#include "media/core/utils/RkThread.h"

class RkAVDataProcessThread;

// Forwards "a message was posted" from the queue to its worker.
class RkAVDataProcessMessageQueueCallback : public IRkMessageQueueCallback {
 public:
  explicit RkAVDataProcessMessageQueueCallback(RkAVDataProcessThread* thread) : m_owner(thread) {}
  void onMessagePosted() override;
  // Posts made from now on reach no worker (its subclass is being destroyed).
  void detachThread() { m_owner = nullptr; }

 private:
  RkAVDataProcessThread* m_owner;
};

// Base of the core's worker threads: one thread, one message queue, and a
// loop that handles one message at a time or, while running and idle, does
// one step of the subclass's own work. Workers are driven only by messages:
// a stop clears the queue, posts the subclass's stop message and joins.
//
// Subclasses must call stopThread() in their own destructor: once the base
// destructor runs, their handlers no longer exist.
class RkAVDataProcessThread {
 public:
  enum ThreadState : int32_t { kIdle = 0, kRunning = 1, kExit = 2 };

  RkAVDataProcessThread(const std::string& name, int32_t playerId, int32_t trackIndex, int32_t trackType,
                        int32_t mediaType);
  virtual ~RkAVDataProcessThread();
  RkAVDataProcessThread(const RkAVDataProcessThread&) = delete;
  RkAVDataProcessThread& operator=(const RkAVDataProcessThread&) = delete;

  // Called on the posting thread with the queue's lock held, after every
  // post: only set flags or wake the subclass's own blocking work here.
  virtual void onMessagePosted() = 0;
  // Handles one message on the worker thread; the result is the reply of a
  // synchronous post.
  virtual int32_t onMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t getStopMessageType() = 0;
  // One step of the thread's own work (running state, no message waiting).
  virtual void doMyWork() = 0;

  // 0 when the worker runs; RK_ERROR_GENERAL_FAILED without a queue or when
  // the thread could not be started.
  int32_t startThread();
  void stopThread();
  // Called by subclass handlers on the worker thread.
  void setThreadState(int32_t state);
  int32_t threadState() const { return m_threadState.load(); }

  RkMessageQueue* messageQueue() const { return m_pMsgQueue; }
  const std::string& tag() const { return m_tag; }
  const std::string& name() const { return m_name; }

  // "player<id>#" [+ "<track type>Track<index>#"] [+ "<media type>#"] + name + suffix.
  static std::string buildTag(const std::string& name, int32_t playerId, int32_t trackIndex, int32_t trackType,
                              int32_t mediaType, const char* suffix);

 protected:
  void threadFunc();

 private:
  RkMessageQueue* m_pMsgQueue = nullptr;
  std::string m_tag;
  std::string m_name;
  int32_t m_playerId;
  int32_t m_trackType;
  int32_t m_trackIndex;
  int32_t m_mediaType;
  RkAVDataProcessMessageQueueCallback* m_queueCallback = nullptr;
  RkThread m_thread;
  std::atomic<int32_t> m_threadState{kIdle};
  // Cached at start: the base destructor can no longer ask the subclass.
  int32_t m_stopMessageType = -1;
  // Set by the base destructor: the loop must not call into the subclass.
  std::atomic<bool> m_destroying{false};
};
