/*
 * Hands message blocks from posting threads to a consumer through two lists under one mutex and
 * one condition variable. A post moves the block in and wakes the waiters; getMessage moves it
 * out, and after a synchronous block the consumer calls replyMessage to release the poster.
 * m_syncBusy admits one synchronous exchange at a time, so m_reply and m_replyReady serve a single
 * poster. Removal goes through removeIf, which answers a dropped synchronous block with a failure.
 */
#include "media/core/utils/RkMessageQueue.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkHandler.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkTimeUtils.h"

// ------------------------------------------------------------ MessageBlock

RkMessageQueue::MessageBlock::MessageBlock() : createTimeUs(rkGetWallClockUs()) {}

// No clock read here: the creation time comes with the moved block.
RkMessageQueue::MessageBlock::MessageBlock(MessageBlock&& other) noexcept { moveFrom(other); }

RkMessageQueue::MessageBlock& RkMessageQueue::MessageBlock::operator=(MessageBlock&& other) noexcept {
  if (this != &other) moveFrom(other);
  return *this;
}

RkMessageQueue::MessageBlock::~MessageBlock() { delete pParamsObject; }

void RkMessageQueue::MessageBlock::moveFrom(MessageBlock& other) {
  if (this == &other) return;
  msgType = other.msgType;
  bNoLog = other.bNoLog;
  bSync = other.bSync;
  nParam1 = other.nParam1;
  nParam2 = other.nParam2;
  nParam3 = other.nParam3;
  lParam1 = other.lParam1;
  lParam2 = other.lParam2;
  fParam = other.fParam;
  bParam = other.bParam;
  pParam = other.pParam;
  createTimeUs = other.createTimeUs;
  nReserved = other.nReserved;
  pReserved = other.pReserved;
  // If both blocks held the same object, deleting it would leave the pointer taken over below
  // dangling.
  if (pParamsObject != other.pParamsObject) delete pParamsObject;
  pParamsObject = other.pParamsObject;
  other.pParamsObject = nullptr;
  target = std::move(other.target);
  other.target.reset();
}

// ------------------------------------------------------------------ queue

RkMessageQueue::RkMessageQueue(std::string tag, RkMessageNameFn nameFn, IRkMessageQueueCallback* callback)
    : m_callback(callback), m_nameFn(nameFn), m_tag(std::move(tag)) {}

RkMessageQueue::~RkMessageQueue() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "~RkMessageQueue enter");
  std::lock_guard<std::mutex> lock(m_mutex);
  clearMessageQueue(m_normalList);
  clearMessageQueue(m_callbackList);
  m_syncBusy = false;
  m_replyReady = false;
  m_cond.notify_all();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "~RkMessageQueue exit");
}

RkMessageQueue::BlockList* RkMessageQueue::listFor(int32_t list) {
  if (list == kNormalList) return &m_normalList;
  if (list == kCallbackList) return &m_callbackList;
  return nullptr;
}

// A synchronous post must not come from the thread that replies: it would block the very thread
// that has to end its wait.
int32_t RkMessageQueue::postMessage(MessageBlock& block, int32_t list, int32_t mode) {
  std::unique_lock<std::mutex> lock(m_mutex);
  BlockList* target = listFor(list);
  if (!target) return RK_ERROR_GENERAL_FAILED;

  // Clearing comes before the consumer check, so a synchronous post that is then refused has still
  // removed these blocks.
  if (mode == kReplaceSameType) {
    removeAllMessagesForType(m_normalList, block.msgType);
    m_cond.notify_all();
  } else if (mode == kClearAll) {
    clearMessageQueue(m_normalList);
    clearMessageQueue(m_callbackList);
    m_cond.notify_all();
  }

  const bool sync = block.bSync;
  if (sync) {
    // Nobody would ever reply: fail now rather than block the poster.
    m_cond.wait(lock, [this] { return !m_syncBusy || !m_consumerActive; });
    if (!m_consumerActive) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "Refuse sync message %s, no consumer", getMessageName(block.msgType).c_str());
      return RK_ERROR_GENERAL_FAILED;
    }
    m_syncBusy = true;
    // A reply sent while no poster was waiting may have left this set, which would end the wait
    // below too early.
    m_replyReady = false;
  }

  if (mode == kFront) {
    target->emplace_front(std::move(block));
  } else {
    target->emplace_back(std::move(block));
  }
  m_cond.notify_all();
  if (m_callback) m_callback->onMessagePosted();

  if (!sync) return 0;
  // Ended by replyMessage or by removal of the block. Example: while A waits here, a synchronous
  // post B sleeps at the m_syncBusy wait above; replyMessage(5) makes A return 5 and clear
  // m_syncBusy, and A's notification lets B queue its block.
  m_cond.wait(lock, [this] { return !m_syncBusy || m_replyReady; });
  const int32_t result = m_reply;
  m_syncBusy = false;
  m_replyReady = false;
  m_cond.notify_all();
  return result;
}

int32_t RkMessageQueue::getMessage(MessageBlock& out, int32_t which, bool wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool takeNormal = which != kTakeCallback;
  const bool takeCallback = which != kTakeNormal;
  auto available = [&] {
    return (takeNormal && !m_normalList.empty()) || (takeCallback && !m_callbackList.empty());
  };
  // A wake-up that finds no block goes back to sleep, even after setConsumerActive(false), so a
  // consumer waiting here needs a post to get out.
  if (wait) m_cond.wait(lock, available);
  BlockList* from = nullptr;
  // With kTakeAny, callback blocks wait until the normal list is empty.
  if (takeNormal && !m_normalList.empty()) {
    from = &m_normalList;
  } else if (takeCallback && !m_callbackList.empty()) {
    from = &m_callbackList;
  }
  if (!from) return RK_ERROR_GENERAL_TRY_AGAIN;
  out.moveFrom(from->front());
  from->pop_front();
  return 0;
}

// The reply names no block, so call this for synchronous blocks only: after an asynchronous one it
// could release a poster whose own block is still queued.
void RkMessageQueue::replyMessage(int32_t result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reply = result;
  m_replyReady = true;
  m_cond.notify_all();
}

// Takes no lock, because removeIf calls it with the non-recursive m_mutex held. Without a name,
// type 42 becomes "42".
std::string RkMessageQueue::getMessageName(int32_t msgType) const {
  if (m_nameFn) {
    const char* name = m_nameFn(msgType);
    if (name) return name;
  }
  return std::to_string(msgType);
}

void RkMessageQueue::clearAllCBMsgs() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "try to clearAllCBMsgs");
  std::lock_guard<std::mutex> lock(m_mutex);
  clearMessageQueue(m_callbackList);
  // A synchronous block among them has just been answered: its poster must wake.
  m_cond.notify_all();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "Finished to clearAllCBMsgs");
}

void RkMessageQueue::clearCallbackMsgsRange(int32_t fromType, int32_t toType, const std::set<int32_t>& exceptSet) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "try to clear the msgs from msgType:%s to msgType:%s, exceptSet count:%d",
              getMessageName(fromType).c_str(), getMessageName(toType).c_str(), static_cast<int>(exceptSet.size()));
  std::lock_guard<std::mutex> lock(m_mutex);
  clearMessagesRange(m_callbackList, fromType, toType, exceptSet);
  m_cond.notify_all();
}

void RkMessageQueue::clearCallbackMsgsExceptRange(int32_t fromType, int32_t toType,
                                                  const std::set<int32_t>& exceptSet) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), "try to clear the msgs except from msgType:%s to msgType:%s, exceptSet count:%d",
              getMessageName(fromType).c_str(), getMessageName(toType).c_str(), static_cast<int>(exceptSet.size()));
  std::lock_guard<std::mutex> lock(m_mutex);
  clearMessagesExceptRange(m_callbackList, fromType, toType, exceptSet);
  m_cond.notify_all();
}

void RkMessageQueue::setConsumerActive(bool active) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_consumerActive = active;
  // Also when already inactive: a block posted after the consumer left must
  // not wait for the next consumer.
  if (!active) {
    clearMessageQueue(m_normalList);
    clearMessageQueue(m_callbackList);
  }
  // A poster whose block was dropped wakes to its failure; one still waiting for m_syncBusy sees
  // the inactive consumer and is refused.
  m_cond.notify_all();
}

// ------------------------------------------------- removal (lock held)

void RkMessageQueue::answerRemoved(const MessageBlock& block) {
  // Sets the answer but wakes nobody: whoever removes blocks must notify m_cond afterwards.
  if (!block.bSync) return;
  m_reply = RK_ERROR_GENERAL_FAILED;
  m_replyReady = true;
}

template <class Pred>
void RkMessageQueue::removeIf(BlockList& list, const char* format, Pred pred) {
  // Survivors move to a new list in their old order. Removed blocks are destroyed on return with
  // m_mutex still held, so the destructors of their parameter objects must not call into this
  // queue.
  BlockList kept;
  for (MessageBlock& block : list) {
    if (pred(block)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag.c_str(), format, getMessageName(block.msgType).c_str());
      answerRemoved(block);
    } else {
      kept.emplace_back(std::move(block));
    }
  }
  list.swap(kept);
}

void RkMessageQueue::clearMessageQueue(BlockList& list) {
  removeIf(list, "Remove remaining message %s from queue\n", [](const MessageBlock&) { return true; });
}

void RkMessageQueue::clearMessagesRange(BlockList& list, int32_t fromType, int32_t toType,
                                        const std::set<int32_t>& exceptSet) {
  removeIf(list, "Remove message %s from queue\n", [&](const MessageBlock& b) {
    // Both ends are included: for 10 to 20 with 15 excepted, 10 and 20 go, while 9, 15 and 21
    // stay.
    return b.msgType >= fromType && b.msgType <= toType && exceptSet.count(b.msgType) == 0;
  });
}

void RkMessageQueue::clearMessagesExceptRange(BlockList& list, int32_t fromType, int32_t toType,
                                              const std::set<int32_t>& exceptSet) {
  removeIf(list, "Remove message %s from queue\n", [&](const MessageBlock& b) {
    // For 10 to 20 with 25 excepted, 9 and 21 go, while 10, 20 and 25 stay.
    return (b.msgType < fromType || b.msgType > toType) && exceptSet.count(b.msgType) == 0;
  });
}

void RkMessageQueue::removeAllMessagesForType(BlockList& list, int32_t msgType) {
  removeIf(list, "Remove message %s from queue\n", [&](const MessageBlock& b) { return b.msgType == msgType; });
}
