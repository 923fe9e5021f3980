/*
 * Runs a subclass's work on its own thread, driven by a message queue. Startup marks the queue as
 * having a consumer and launches threadFunc, which hands messages to onMessage, sends the result
 * back to synchronous posters and calls doMyWork in between while the state is kRunning. The loop
 * ends when a handler has set kExit, or when the base destructor has raised m_destroying. Stopping
 * posts the stop message and joins, unless the worker stops itself.
 */
#include "media/core/utils/RkAVDataProcessThread.h"

#include <new>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkErrorCode.h"

void RkAVDataProcessMessageQueueCallback::onMessagePosted() {
  if (m_owner) m_owner->onMessagePosted();
}

// With trackType and mediaType both -1, name "Dec", player 3 and suffix "Thread" this gives
// "player3#DecThread".
std::string RkAVDataProcessThread::buildTag(const std::string& name, int32_t playerId, int32_t trackIndex,
                                            int32_t trackType, int32_t mediaType, const char* suffix) {
  std::string tag = "player" + std::to_string(playerId) + "#";
  if (trackType != -1) {
    tag += getRkTrackTypeName(trackType);
    tag += "Track" + std::to_string(trackIndex) + "#";
  }
  if (mediaType != -1) {
    tag += getRkMediaTypeName(mediaType);
    tag += "#";
  }
  return tag + name + suffix;
}

RkAVDataProcessThread::RkAVDataProcessThread(const std::string& name, int32_t playerId, int32_t trackIndex,
                                             int32_t trackType, int32_t mediaType)
    : m_tag(buildTag(name, playerId, trackIndex, trackType, mediaType, "Thread")),
      m_name(name),
      m_playerId(playerId),
      m_trackType(trackType),
      m_trackIndex(trackIndex),
      m_mediaType(mediaType) {
  m_queueCallback = new (std::nothrow) RkAVDataProcessMessageQueueCallback(this);
  // A failed allocation leaves null here, which startThread turns into an error.
  m_pMsgQueue = new (std::nothrow)
      RkMessageQueue(buildTag(name, playerId, trackIndex, trackType, mediaType, "MsgQ"), nullptr, m_queueCallback);
  // No worker yet: synchronous posts must fail instead of waiting.
  if (m_pMsgQueue) m_pMsgQueue->setConsumerActive(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "constructed\n");
}

RkAVDataProcessThread::~RkAVDataProcessThread() {
  // The subclass is gone already: neither the loop nor the posting thread
  // may call into it any more.
  if (m_queueCallback) m_queueCallback->detachThread();
  // The flag must be up before stopThread runs, because it selects the cached stop type; asking
  // the subclass at this point would be a pure virtual call.
  if (m_thread.joinable()) m_destroying.store(true);
  stopThread();
  // The queue was given a pointer to the callback, so it goes first.
  delete m_pMsgQueue;
  m_pMsgQueue = nullptr;
  delete m_queueCallback;
  m_queueCallback = nullptr;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "destructed~\n");
}

int32_t RkAVDataProcessThread::startThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "startThread enter\n");
  if (!m_pMsgQueue) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_tag.c_str(), "m_pMsgQueue is NULL\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  m_stopMessageType = getStopMessageType();
  m_threadState.store(kIdle);
  // Set before the thread exists: done afterwards, it could overwrite the false that a quickly
  // finished loop writes, and synchronous posters would wait for nobody.
  m_pMsgQueue->setConsumerActive(true);
  m_thread = RkThread(&RkAVDataProcessThread::threadFunc, this);
  if (!m_thread.joinable()) {
    // The thread never started: say so rather than report a worker that
    // will never answer.
    m_pMsgQueue->setConsumerActive(false);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_tag.c_str(), "startThread failed to start the thread\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "startThread exit\n");
  return 0;
}

void RkAVDataProcessThread::stopThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "stopThread enter\n");
  if (m_thread.joinable()) {
    if (m_pMsgQueue) {
      RkMessageQueue::MessageBlock stop;
      stop.msgType = m_destroying.load() ? m_stopMessageType : getStopMessageType();
      // Outside destruction, the subclass's handler for this message must call
      // setThreadState(kExit); otherwise the loop goes on and the join below does not return.
      m_pMsgQueue->postMessage(stop, RkMessageQueue::kNormalList, RkMessageQueue::kClearAll);
    }
    if (m_thread.isSameThread(RkThread::currentThread())) {
      // Never a self-join: the loop ends by itself after the stop message.
      m_thread.detach();
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "joining thread\n");
      m_thread.join();
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "joined thread\n");
      // Drops what was posted after the loop ended (a stop message among them).
      if (m_pMsgQueue) m_pMsgQueue->setConsumerActive(false);
    }
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "stopThread exit\n");
}

void RkAVDataProcessThread::setThreadState(int32_t state) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "setThreadState:%d\n", state);
  // The loop reads this at the top of its next pass, so the current message or work step finishes
  // first.
  m_threadState.store(state);
}

void RkAVDataProcessThread::threadFunc() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "threadFunc enter\n");
  if (!m_pMsgQueue) return;
  while (m_threadState.load() != kExit) {
    RkMessageQueue::MessageBlock block;
    // An idle worker blocks until a message comes; a running one only polls, so that doMyWork gets
    // its turn.
    const bool wait = m_threadState.load() != kRunning;
    const int32_t got = m_pMsgQueue->getMessage(block, RkMessageQueue::kTakeAny, wait);
    // Tested after getMessage because the flag can rise while the loop is blocked in it. A
    // synchronous poster whose message was just taken still gets a failure reply instead of
    // waiting on.
    if (m_destroying.load()) {
      if (got == 0 && block.bSync) m_pMsgQueue->replyMessage(RK_ERROR_GENERAL_FAILED);
      break;
    }
    if (got != 0) {
      doMyWork();
      continue;
    }
    const int32_t result = onMessage(block);
    if (block.bSync) m_pMsgQueue->replyMessage(result);
  }
  // Posters that come later get an answer at once instead of waiting.
  m_pMsgQueue->setConsumerActive(false);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "threadFunc exit\n");
}
