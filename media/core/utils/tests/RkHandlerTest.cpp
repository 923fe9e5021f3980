/*
 * Exercises message delivery from a sender to a handler through a looper that runs on its own
 * thread. A synchronous send returns the handler's result, an asynchronous one returns 0, and a
 * refused one returns RK_ERROR_GENERAL_INVALID_STATE. The tests also pin who holds the params
 * object after a send and what changes between start() and quit().
 */
#include "media/core/utils/RkHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkHandlerThread.h"
#include "media/core/utils/RkThread.h"

namespace {

struct Params : IRkMessageParamsObject {
  explicit Params(int v) : value(v) {}
  int value;
};

// Records on which thread it handled what, and answers value * 2.
class RecordingHandler : public RkHandler {
 public:
  using RkHandler::RkHandler;
  // Params holding 21 give 42; a block without Params gives its msgType back, so the sender can
  // tell which message was answered.
  int32_t HandleMessage(RkMessageQueue::MessageBlock& block) override {
    handled++;
    // Sticky: one call on the thread that constructed the handler keeps the flag true whatever
    // later calls do.
    onCallerThread = onCallerThread || RkThread::currentThread().isSameThread(caller);
    auto* params = dynamic_cast<Params*>(block.pParamsObject);
    return params ? params->value * 2 : block.msgType;
  }
  std::atomic<int> handled{0};
  std::atomic<bool> onCallerThread{false};
  RkThread caller = RkThread::currentThread();
};

}  // namespace

TEST(RkHandler, HandlerWithoutLooperCannotSend) {
  auto handler = std::make_shared<RkHandler>(nullptr);
  RkMessageQueue::MessageBlock block;
  block.pParamsObject = new Params(1);
  EXPECT_EQ(handler->SendMessage(block), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_NE(block.pParamsObject, nullptr);  // not posted: still the sender's
  EXPECT_EQ(handler->HandleMessage(block), 0);
}

TEST(RkHandler, MessagesRunOnTheLoopersThread) {
  RkHandlerThread handlerThread;
  EXPECT_EQ(handlerThread.GetLooper(), nullptr);  // not running yet
  ASSERT_EQ(handlerThread.start(), 0);
  std::shared_ptr<RkLooper> looper = handlerThread.GetLooper();  // waits for the looper
  ASSERT_NE(looper, nullptr);
  auto handler = std::make_shared<RecordingHandler>(looper);

  RkMessageQueue::MessageBlock sync;
  sync.bSync = true;
  sync.pParamsObject = new Params(21);
  EXPECT_EQ(handler->SendMessage(sync), 42);
  // An accepted send takes the params object out of the sender's block, unlike the refused sends.
  EXPECT_EQ(sync.pParamsObject, nullptr);
  for (int i = 0; i < 10; ++i) {
    RkMessageQueue::MessageBlock async;
    async.msgType = i;
    EXPECT_EQ(handler->SendMessage(async, RkMessageQueue::kAppend), 0);
  }
  // Blocking on this message drains the queue without sleeping or polling: handled is then 1 + 10
  // + 1 = 12.
  RkMessageQueue::MessageBlock last;
  last.bSync = true;
  last.msgType = 99;
  EXPECT_EQ(handler->SendMessage(last), 99);  // after the ten before it
  EXPECT_EQ(handler->handled.load(), 12);
  EXPECT_FALSE(handler->onCallerThread.load());

  handlerThread.quit();
  EXPECT_TRUE(looper->isQuit());
  EXPECT_EQ(handlerThread.GetLooper(), nullptr);
  RkMessageQueue::MessageBlock late;
  late.pParamsObject = new Params(3);
  EXPECT_EQ(handler->SendMessage(late), RK_ERROR_GENERAL_INVALID_STATE);
  EXPECT_NE(late.pParamsObject, nullptr);
}

TEST(RkHandler, HandlerNotOwnedBySharedPointerIsRefused) {
  RkHandlerThread handlerThread;
  ASSERT_EQ(handlerThread.start(), 0);
  // The looper is running here, so the stack-owned handler is the only reason left for a refusal.
  RecordingHandler handler(handlerThread.GetLooper());
  RkMessageQueue::MessageBlock block;
  EXPECT_EQ(handler.SendMessage(block), RK_ERROR_GENERAL_INVALID_STATE);
}

TEST(RkHandler, QuitFromTheLoopersOwnThread) {
  RkHandlerThread handlerThread;
  ASSERT_EQ(handlerThread.start(), 0);
  class Quitter : public RkHandler {
   public:
    Quitter(std::shared_ptr<RkLooper> looper, RkHandlerThread* t) : RkHandler(std::move(looper)), thread(t) {}
    int32_t HandleMessage(RkMessageQueue::MessageBlock&) override {
      thread->quit();  // must not join itself
      return 5;
    }
    // Raw pointer: handlerThread is declared before the handler and so outlives it.
    RkHandlerThread* thread;
  };
  auto handler = std::make_shared<Quitter>(handlerThread.GetLooper(), &handlerThread);
  RkMessageQueue::MessageBlock block;
  block.bSync = true;
  // The reply 5 still has to reach the blocked sender although the looper quit while handling this
  // message.
  EXPECT_EQ(handler->SendMessage(block), 5);
  // The destructor joins the finished thread.
}
