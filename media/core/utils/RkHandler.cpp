/*
 * Connects handlers to the queue of a looper. A handler takes the queue from its looper once, at
 * construction, and SendMessage stamps itself on the block as target before posting it, so that
 * the thread running the loop knows whom to call. The quit flag has its own mutex, as senders read
 * it from other threads.
 */
#include "media/core/utils/RkHandler.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kHandlerTag = "RkLooper";
}

RkLooper::RkLooper() : m_queue(std::make_shared<RkMessageQueue>("RkLooperMsgQ", nullptr, nullptr)) {}

bool RkLooper::isQuit() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_quit;
}

void RkLooper::setQuit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_quit = true;
}

RkHandler::RkHandler(std::shared_ptr<RkLooper> looper) : m_looper(std::move(looper)) {
  if (m_looper) m_queue = m_looper->queue();
}

RkHandler::~RkHandler() = default;

int32_t RkHandler::SendMessage(RkMessageQueue::MessageBlock& block, int32_t mode) {
  if (!m_looper || !m_queue) {
    // The numbers are inverted: 1 marks the pointer that is null, 0 the one that is present.
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHandlerTag, "looper or queue is null! looper:%d, queue:%d", m_looper ? 0 : 1,
                m_queue ? 0 : 1);
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (m_looper->isQuit()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHandlerTag, "looper is quit!");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  // A handler not owned by a shared pointer has no target to hand out;
  // refuse instead of throwing across the caller.
  std::shared_ptr<RkHandler> self = weak_from_this().lock();
  if (!self) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kHandlerTag, "handler is not owned by a shared pointer");
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  // The target is a strong reference, so the handler lives at least as long as the block that
  // carries it.
  block.target = std::move(self);
  return m_queue->postMessage(block, RkMessageQueue::kNormalList, mode);
}

int32_t RkHandler::SendMessage(RkMessageQueue::MessageBlock& block) {
  return SendMessage(block, RkMessageQueue::kAppend);
}

int32_t RkHandler::HandleMessage(RkMessageQueue::MessageBlock&) { return 0; }
