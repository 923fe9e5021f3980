#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class RkHandler;

// Base of the parameter objects that messages own.
class IRkMessageParamsObject {
 public:
  virtual ~IRkMessageParamsObject() = default;
};

// Observer of a queue, told after every successful post (on the posting
// thread, with the queue's lock held: it must not call back into the queue).
class IRkMessageQueueCallback {
 public:
  virtual ~IRkMessageQueueCallback() = default;
  virtual void onMessagePosted() = 0;
};

// Message names for log lines; the numbering belongs to each consumer.
using RkMessageNameFn = const char* (*)(int32_t msgType);

// The work queue of every core thread that receives messages: a normal list
// for commands and a callback list for reports. A synchronous post blocks the
// poster until the consumer has handled the block and replied.
class RkMessageQueue {
 public:
  enum List : int32_t { kNormalList = 0, kCallbackList = 1 };
  enum PostMode : int32_t {
    kAppend = 0,           // end of the chosen list
    kReplaceSameType = 1,  // drop blocks of the same type from the normal list first
    kClearAll = 2,         // clear both lists first
    kFront = 3,            // front of the chosen list
  };
  enum Which : int32_t { kTakeNormal = 0, kTakeCallback = 1, kTakeAny = 2 };

  class MessageBlock {
   public:
    MessageBlock();
    // A new block into which `other` is moved.
    MessageBlock(MessageBlock&& other) noexcept;
    MessageBlock& operator=(MessageBlock&& other) noexcept;
    MessageBlock(const MessageBlock&) = delete;
    MessageBlock& operator=(const MessageBlock&) = delete;
    virtual ~MessageBlock();

    // Copies the plain fields and takes over the parameter object and the
    // target; this block's previous parameter object is deleted.
    void moveFrom(MessageBlock& other);

    int32_t msgType = -1;
    bool bNoLog = false;
    bool bSync = false;
    int32_t nParam1 = 0;
    int32_t nParam2 = 0;
    int32_t nParam3 = 0;
    int64_t lParam1 = 0;
    int64_t lParam2 = 0;
    float fParam = 0.0f;
    bool bParam = false;
    void* pParam = nullptr;                         // not owned
    IRkMessageParamsObject* pParamsObject = nullptr;  // owned
    std::shared_ptr<RkHandler> target;
    int64_t createTimeUs = 0;  // wall clock, millisecond resolution
    int32_t nReserved = 0;
    void* pReserved = nullptr;
  };

  RkMessageQueue(std::string tag, RkMessageNameFn nameFn, IRkMessageQueueCallback* callback);
  ~RkMessageQueue();
  RkMessageQueue(const RkMessageQueue&) = delete;
  RkMessageQueue& operator=(const RkMessageQueue&) = delete;

  // 0 for an asynchronous post, the consumer's reply for a synchronous one,
  // RK_ERROR_GENERAL_FAILED for an unknown list, for a synchronous block
  // removed before it was handled, and for a synchronous post while no
  // consumer is active.
  int32_t postMessage(MessageBlock& block, int32_t list, int32_t mode);
  // 0 with a block, RK_ERROR_GENERAL_TRY_AGAIN when nothing was there and
  // `wait` is false.
  int32_t getMessage(MessageBlock& out, int32_t which, bool wait);
  void replyMessage(int32_t result);
  std::string getMessageName(int32_t msgType) const;

  void clearAllCBMsgs();
  void clearCallbackMsgsRange(int32_t fromType, int32_t toType, const std::set<int32_t>& exceptSet);
  void clearCallbackMsgsExceptRange(int32_t fromType, int32_t toType, const std::set<int32_t>& exceptSet);

  // Whether a consumer takes blocks from this queue. While none does, a
  // synchronous post fails at once instead of waiting for a reply that can
  // never come; going inactive drops every queued block (answering
  // synchronous posters with RK_ERROR_GENERAL_FAILED). Queues start active.
  void setConsumerActive(bool active);

  const std::string& tag() const { return m_tag; }

 private:
  using BlockList = std::deque<MessageBlock>;

  BlockList* listFor(int32_t list);
  void clearMessageQueue(BlockList& list);
  void clearMessagesRange(BlockList& list, int32_t fromType, int32_t toType, const std::set<int32_t>& exceptSet);
  void clearMessagesExceptRange(BlockList& list, int32_t fromType, int32_t toType,
                                const std::set<int32_t>& exceptSet);
  void removeAllMessagesForType(BlockList& list, int32_t msgType);
  template <class Pred>
  void removeIf(BlockList& list, const char* format, Pred pred);
  void answerRemoved(const MessageBlock& block);

  IRkMessageQueueCallback* m_callback;
  RkMessageNameFn m_nameFn;
  BlockList m_normalList;
  BlockList m_callbackList;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_syncBusy = false;
  bool m_replyReady = false;
  int32_t m_reply = 0;
  bool m_consumerActive = true;
  std::string m_tag;
};
