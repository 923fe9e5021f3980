// The page-open queue ended from its own thread, from inside a hand-over:
// neither the queue's thread nor its owner touches what the other has freed.
#include "apps/docviewer/ipc_client/PageOpenQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace page_open_queue_test {
namespace {

using docviewer::PageOpenQueue;

// Fulfils `ended` when the calling thread ends: thread-local objects are
// destroyed after the thread's function has returned.
void SignalAtThreadEnd(std::promise<void>* ended) {
  struct AtEnd {
    std::promise<void>* ended;
    ~AtEnd() { ended->set_value(); }
  };
  thread_local AtEnd atEnd{ended};
}

// A hand-over that stops the queue and then destroys it: the thread returns
// from the hand-over into a queue that is gone. It once went on to lock the
// freed queue's mutex and read its flags.
TEST(PageOpenQueue, StoppedAndDestroyedFromInsideAHandOver) {
  std::promise<void> posted, ended;
  std::shared_future<void> postReturned = posted.get_future().share();
  std::vector<std::string> handed;
  std::unique_ptr<PageOpenQueue> queue;
  queue = std::make_unique<PageOpenQueue>([&, postReturned](const std::string& text) {
    postReturned.wait();  // the owner is out of Post before the queue goes
    SignalAtThreadEnd(&ended);
    handed.push_back(text);
    queue->Stop();
    queue.reset();  // this hand-over's own captures go with it: nothing is touched after
  });
  queue->Post("a.docx");
  posted.set_value();
  ended.get_future().wait();
  EXPECT_EQ(queue, nullptr);
  EXPECT_EQ(handed, (std::vector<std::string>{"a.docx"}));
}

// A hand-over that stops the queue, which its owner then destroys from
// another thread: the destructor returns only once the thread has ended, and
// nothing posted after the stop is handed over.
TEST(PageOpenQueue, StoppedFromInsideAHandOverThenDestroyedByItsOwner) {
  std::promise<void> stopped, release, ended;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> handed;
  std::unique_ptr<PageOpenQueue> queue;
  queue = std::make_unique<PageOpenQueue>([&, released](const std::string& text) {
    SignalAtThreadEnd(&ended);
    handed.push_back(text);
    queue->Stop();
    queue->Post("late.docx");
    stopped.set_value();
    released.wait();
  });
  std::future<void> threadEnded = ended.get_future();
  queue->Post("a.docx");
  stopped.get_future().wait();
  release.set_value();
  queue.reset();
  EXPECT_EQ(threadEnded.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(handed, (std::vector<std::string>{"a.docx"}));
}

}  // namespace
}  // namespace page_open_queue_test
