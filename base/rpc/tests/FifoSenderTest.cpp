// The client entity's asynchronous calls go out one at a time in call order:
// against a peer in another process, with a full queue, and when the sender
// ends.
#include "base/rpc/FifoSender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/rpc/Archive.h"
#include "base/rpc/Base64.h"
#include "base/rpc/RpcEntity.h"
#include "base/rpc/SubProcessMgrBase.h"
#include "base/rpc/testing/RecordingLogger.h"
#include "base/rpc/testing/ServerRoutines.h"
#include "platform/rpc/RpcClient.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"

namespace {

using rpc::FifoSender;
using rpc::RpcEntity;
using rpc::RpcResult;
using rpc::testing::RecordingLogger;

// A transport that records each call's name and first int32 argument and,
// while closed, holds every call at its gate.
std::mutex g_fifoMu;
// One condition variable serves both sides: the transport announces a held call and the test
// announces an opened gate, so each signal goes to all waiters.
std::condition_variable g_fifoCv;
std::vector<std::string> g_fifoSeen;
bool g_fifoGateOpen = true;
// Calls that are inside the transport now. Like the record and the gate flag, it is guarded by
// g_fifoMu.
int g_fifoHeld = 0;

// A successful void reply as the transport returns it: code 0, an empty message and one
// placeholder byte, in Base64.
std::string fifoReply() {
  std::string bytes;
  rpc::OutputArchive ar(bytes);
  ar(int16_t{0}, std::string(), int8_t{0});
  return rpc::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Reads exactly one name and one int32, so a call sent through it needs an int as its first
// argument.
char* gatedTransport(const unsigned char* data, int32_t len) {
  rpc::InputArchive in(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  std::string name;
  int32_t arg = 0;
  in(name, arg);
  std::unique_lock<std::mutex> lock(g_fifoMu);
  // Recorded before the wait at the gate, so a held call already shows up in seen() and the record
  // gives the order of arrival.
  g_fifoSeen.push_back(name + " " + std::to_string(arg));
  ++g_fifoHeld;
  g_fifoCv.notify_all();
  g_fifoCv.wait(lock, [] { return g_fifoGateOpen; });
  --g_fifoHeld;
  return rpc::testing::mallocCopy(fifoReply());
}

class FifoSenderTest : public ::testing::Test {
 protected:
  // The transport's state is global and outlives each fixture, so what the previous test left must
  // be reset here.
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_fifoMu);
    g_fifoSeen.clear();
    g_fifoGateOpen = true;
    g_fifoHeld = 0;
  }
  void TearDown() override { open(); }
  static void close() {
    std::lock_guard<std::mutex> lock(g_fifoMu);
    g_fifoGateOpen = false;
  }
  static void open() {
    {
      std::lock_guard<std::mutex> lock(g_fifoMu);
      g_fifoGateOpen = true;
    }
    g_fifoCv.notify_all();
  }
  // Waits (guard time only) until a call is held at the gate.
  static bool waitHeld() {
    std::unique_lock<std::mutex> lock(g_fifoMu);
    // The predicate is checked before the first wait, so a call that reached the gate earlier is
    // not missed.
    return g_fifoCv.wait_for(lock, std::chrono::seconds(30), [] { return g_fifoHeld > 0; });
  }
  static std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(g_fifoMu);
    return g_fifoSeen;
  }

  RecordingLogger log;
};

// The results as the completions saw them, in completion order.
struct Completions {
  // Completions run on the sender's thread or, for a dropped call, on the caller's, so the list
  // needs a lock.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> done;
  // The returned function keeps a pointer to this object, so a Completions must be declared before
  // the entity whose calls use it, and so outlive it.
  RpcEntity::Completion<void> make(const std::string& what) {
    return [this, what](const RpcResult<void>& r) {
      std::lock_guard<std::mutex> lock(mu);
      // Gives "3 ok" for a success and "4 -1 call error." for a failure.
      done.push_back(what + (r.errCode == 0 ? " ok" : " " + std::to_string(r.errCode) + " " + r.errMsg));
      cv.notify_all();
    };
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return done.size() >= n; });
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mu);
    return done;
  }
};

// Holds call 0 in the transport, fills the three queue places with calls 1 to 3 and has 4 to 9
// refused. Then it opens the gate and checks that call 10 is taken again.
TEST_F(FifoSenderTest, AFullQueueDropsLogsOnceAndKeepsTheOrderOfWhatItTook) {
  Completions c;
  RpcEntity client;
  client.setTimeoutMs(0);
  client.setAsyncQueueLimit(3);
  client.as_client("player", &gatedTransport);
  close();
  client.callAsync<void>("ev", c.make("0"), 0);
  // Without this wait call 0 could still occupy a queue place, and call 3 would be dropped instead
  // of queued.
  ASSERT_TRUE(waitHeld()) << "call 0 is in the transport, the queue is empty";
  for (int i = 1; i < 10; ++i) client.callAsync<void>("ev", c.make(std::to_string(i)), i);
  EXPECT_EQ(client.asyncCallsWaiting(), 3u);
  // Calls 4..9 found the queue full: they completed at once, on this thread.
  const std::vector<std::string> dropped = {"4 -1 call error.", "5 -1 call error.", "6 -1 call error.",
                                            "7 -1 call error.", "8 -1 call error.", "9 -1 call error."};
  // Read without waiting: the closed gate keeps calls 0 to 3 from completing, so only the six
  // drops can be here.
  EXPECT_EQ(c.all(), dropped);
  EXPECT_EQ(log.countPrefix("E RpcEntity: callAsync func[ev] dropped: 3 calls waiting."), 1u) << "one line per run";
  // The shorter prefix would also match a drop line with another number of waiting calls, so there
  // is none.
  EXPECT_EQ(log.countPrefix("E RpcEntity: callAsync func[ev] dropped"), 1u);

  open();
  // Ten completions are the six drops and calls 0 to 3. Only then is call 10 made, when the queue
  // has room again.
  ASSERT_TRUE(c.waitFor(10));
  client.callAsync<void>("ev", c.make("10"), 10);
  ASSERT_TRUE(c.waitFor(11));
  EXPECT_TRUE(log.has("E RpcEntity: callAsync queue takes calls again, 6 dropped."));
  EXPECT_EQ(seen(), (std::vector<std::string>{"ev 0", "ev 1", "ev 2", "ev 3", "ev 10"}));
  std::vector<std::string> all = c.all();
  EXPECT_EQ(std::vector<std::string>(all.begin() + 6, all.end()),
            (std::vector<std::string>{"0 ok", "1 ok", "2 ok", "3 ok", "10 ok"}));
  // Dropped calls are logged as calls too: 0 to 10 make eleven lines.
  EXPECT_EQ(log.countPrefix("I RpcEntity: callAsync func[ev]"), 11u);
}

TEST_F(FifoSenderTest, ASenderEndedByItsOwnJobDropsTheRestAndItsThreadEnds) {
  // Owned by its first job, which deletes it; the test must not delete it again.
  auto* sender = new FifoSender;
  std::vector<std::string> happened;  // touched only by the sender thread until it is joined below
  std::mutex mu;
  std::condition_variable cv;
  bool go = false, finished = false;
  std::thread::id jobThread;
  // The job waits for go, so that the two later posts are queued behind it. From the wait to its
  // end it holds mu, also through the delete, so the drop functions must not lock mu.
  sender->post({"first",
                [&] {
                  std::unique_lock<std::mutex> lock(mu);
                  cv.wait(lock, [&] { return go; });
                  jobThread = std::this_thread::get_id();
                  happened.push_back("first ran");
                  // The delete runs on the sender's own thread, so it cannot wait for that thread
                  // to end. It does call the drop functions of the queued jobs before it returns,
                  // as the expected order below shows.
                  delete sender;  // as a completion that ends its own entity
                  happened.push_back("first returned from the delete");
                  finished = true;
                  cv.notify_all();
                },
                {}});
  for (const char* name : {"second", "third"})
    ASSERT_EQ(sender->post({name, [&happened, name] { happened.push_back(std::string(name) + " ran"); },
                            [&happened, name] { happened.push_back(std::string(name) + " dropped"); }}),
              FifoSender::Posted::Queued);
  {
    std::unique_lock<std::mutex> lock(mu);
    go = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }));
  }
  // Reading the list here needs no further lock: the job's last push came before finished was set,
  // and that flag was read under mu.
  EXPECT_EQ(happened, (std::vector<std::string>{"first ran", "second dropped", "third dropped",
                                                "first returned from the delete"}));
  EXPECT_NE(jobThread, std::this_thread::get_id());
  // The count is of jobs still queued; the running first one is not among them.
  EXPECT_TRUE(log.has("E RpcEntity: callAsync 2 queued calls dropped at the end."));
}

// The server of the messenger's interface is a Python program in another
// process that reads the requests from the wire, so the order seen is the
// order of arrival, not of a shared queue in this process.
TEST_F(FifoSenderTest, FiveHundredCallsReachAPeerProcessInCallOrder) {
  platform::runtime::testing::TempRuntimeDir rt;
  constexpr int kCalls = 500;
  vantel::testing::ChildProcess peer(
      {"/usr/bin/python3", VANTEL_RPC_ORDER_PEER, "vantel_fifo", std::to_string(kCalls)});
  // The peer reports that it listens before the binding is made, so no call can come too early.
  ASSERT_EQ(peer.readLine(), "listening");
  ASSERT_EQ(platform::rpc::bindingFromStringBinding(u"ncalrpc:[vantel_fifo]", rpc::g_messengerBinding),
            platform::rpc::kOk);
  Completions c;
  std::vector<std::string> expected;
  {
    RpcEntity client;
    client.setTimeoutMs(0);
    client.as_client("player", &rpc::rpcClientCall);
    for (int i = 0; i < kCalls; ++i) {
      // Two names alternate, so the order must hold across functions: "ipc_OnPrepared 0",
      // "ipc_OnCompletion 1" and so on.
      client.callAsync<void>(i % 2 ? "ipc_OnCompletion" : "ipc_OnPrepared", c.make(std::to_string(i)), i);
      expected.push_back(std::string(i % 2 ? "ipc_OnCompletion " : "ipc_OnPrepared ") + std::to_string(i));
    }
    // The client ends with this block. Waiting first keeps its end from dropping calls that are
    // still queued.
    ASSERT_TRUE(c.waitFor(kCalls));
  }
  std::vector<std::string> arrived;
  for (int i = 0; i < kCalls; ++i) {
    auto line = peer.readLine();
    ASSERT_TRUE(line) << "after " << i << " calls";
    arrived.push_back(*line);
  }
  EXPECT_EQ(arrived, expected);
  std::vector<std::string> completed = c.all();
  // Completions also come in call order, and an "ok" for each shows that the default queue limit
  // refused none of the 500.
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(completed[i], std::to_string(i) + " ok");
  auto status = peer.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace
