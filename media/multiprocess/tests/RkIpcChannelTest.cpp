// Two of our channels talking to each other in one process: the behaviours
// whose peer is our own code (owners, listeners, lifetimes). The wire against
// an independent peer is RkIpcChannelPeerTest.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkRefPtr.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"
#include "platform/pipe/NamedPipeWriter.h"
#include "platform/pipe/PipeErrors.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::RecordingIpcListener;

namespace {

// Pairs a server and a client channel on one base name and drives calls, refusals and teardown
// between them. A request goes from one side's SendMessageSync to the other side's listener, which
// answers with the value plus one unless a test sets its own handler, and the reply ends the
// caller's wait. That wait runs on a manual clock, so it times out only when a test advances the
// time. The server must be initialised before the client, and a listener is detached before it is
// destroyed.
const std::string kBase = "\\\\.\\Pipe\\ManagerService";

// Every request takes a fresh id because a reply finds its waiting caller by id; the constructor
// alone would leave it at -1.
RkIpcStreamMessage request(int32_t command, int32_t value) {
  RkIpcStreamMessage m(RK_IPC_CATEGORY_MANAGER_COMMAND, command);
  m.id = nextIpcMessageId();
  m.AppendInt32(value);
  return m;
}

int32_t replyValue(const RkIpcMessage& reply) {
  RkIpcStreamMessage m(reply);
  return m.ReadInt32();
}

class RkIpcChannelTest : public ::testing::Test {
 protected:
  // The listener is attached before Init, so it is in place when the first message can arrive. It
  // is held by address and must live until it is detached.
  RkRefPtr<RkIpcChannel> makeChannel(bool server, RecordingIpcListener& listener) {
    auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kBase, server, clock_));
    channel->SetListener(&listener);
    return channel;
  }
  // A connected pair: the server has seen the connect message.
  void connect() {
    // The server's Init comes first: a client's Init fails with file-not-found while no server is
    // there.
    server_ = makeChannel(true, serverListener_);
    ASSERT_EQ(server_->Init(), 0);
    client_ = makeChannel(false, clientListener_);
    ASSERT_EQ(client_->Init(), 0);
    ASSERT_EQ(client_->ConnectServer(), 0);
    // The server reads the connect message on another thread, so a successful ConnectServer does
    // not yet mean that its listener has seen it.
    ASSERT_TRUE(serverListener_.WaitConnected());
  }
  // Detaching waits for handlers still running, so none is left inside a listener when the fixture
  // destroys it. A test may have released a channel already or never made it, hence the null
  // check.
  void TearDown() override {
    for (auto* channel : {&client_, &server_}) {
      if (*channel) (*channel)->SetListener(nullptr);
      channel->reset();
    }
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::ManualClock clock_;
  RecordingIpcListener serverListener_, clientListener_;
  // Declared last and so destroyed first, before the listeners and the clock that were handed to
  // the channels.
  RkRefPtr<RkIpcChannel> server_, client_;
};

TEST_F(RkIpcChannelTest, CallsGoBothWaysOnceConnected) {
  connect();
  EXPECT_EQ(server_->InboundName(), kBase + "-server");
  EXPECT_EQ(client_->InboundName(), kBase + "-client");
  const auto connects = serverListener_.Connects();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].category, RK_IPC_CATEGORY_CONNECT);
  EXPECT_EQ(connects[0].command, 0);
  EXPECT_EQ(connects[0].kind, RK_IPC_MESSAGE_REQUEST);
  EXPECT_EQ(replyValue(client_->SendMessageSync(request(3, 41))), 42);
  EXPECT_EQ(replyValue(server_->SendMessageSync(request(4, 9))), 10);
  EXPECT_EQ(server_->ConnectServer(), -1) << "only a client connects";
}

TEST_F(RkIpcChannelTest, AClientBeforeItsServerGetsFileNotFound) {
  client_ = makeChannel(false, clientListener_);
  EXPECT_EQ(client_->Init(), platform::pipe::kErrorFileNotFound);
  // Once the server is there, the same channel connects.
  server_ = makeChannel(true, serverListener_);
  ASSERT_EQ(server_->Init(), 0);
  // A failed Init leaves the channel usable, so it can simply be tried again.
  ASSERT_EQ(client_->Init(), 0);
  ASSERT_EQ(client_->ConnectServer(), 0);
  EXPECT_TRUE(serverListener_.WaitConnected());
}

TEST_F(RkIpcChannelTest, ASecondServerOfTheNameFailsInsteadOfStealingIt) {
  connect();
  RecordingIpcListener secondListener;
  auto second = makeChannel(true, secondListener);
  EXPECT_EQ(second->Init(), platform::pipe::kErrorAccessDenied);
  second->SetListener(nullptr);
  second.reset();
  EXPECT_EQ(replyValue(client_->SendMessageSync(request(1, 1))), 2) << "the first conversation goes on";
}

TEST_F(RkIpcChannelTest, RequestsWithoutListenerOrWhoseHandlerThrowsGetNoReply) {
  connect();
  serverListener_.SetHandler([](const RkIpcMessage& m) -> RkIpcMessage {
    // Command 6 stands for a failing handler; any other command gets the usual plus-one reply.
    if (m.command == 6) throw std::runtime_error("handler failed");
    return RecordingIpcListener::PlusOne(m);
  });
  auto call = vantel::testing::asyncCall([&] { return client_->SendMessageSync(request(6, 1)); });
  ASSERT_TRUE(serverListener_.WaitRequests(1));
  // The caller must be asleep on the clock before the time moves. Advancing earlier would let its
  // wait begin at the later time, and nothing would then end it.
  clock_.waitForSleepers(1);
  clock_.advance(RkIpcChannel::kReplyWaitUs);
  EXPECT_TRUE(call.get().IsErrorMessage());

  server_->SetListener(nullptr);
  call = vantel::testing::asyncCall([&] { return client_->SendMessageSync(request(1, 1)); });
  // No WaitRequests here: with the listener detached nothing records the request, so the sleeping
  // caller is the only thing to wait for.
  clock_.waitForSleepers(1);
  clock_.advance(RkIpcChannel::kReplyWaitUs);
  EXPECT_TRUE(call.get().IsErrorMessage());

  server_->SetListener(&serverListener_);
  EXPECT_EQ(replyValue(client_->SendMessageSync(request(1, 5))), 6) << "the channel goes on";
}

TEST_F(RkIpcChannelTest, DetachingAListenerWaitsForItsRunningRequests) {
  connect();
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> handlerDone{false};
  serverListener_.SetHandler([&](const RkIpcMessage& m) {
    entered.set_value();
    released.wait();
    handlerDone = true;
    return RecordingIpcListener::PlusOne(m);
  });
  auto call = vantel::testing::asyncCall([&] { return client_->SendMessageSync(request(1, 1)); });
  entered.get_future().wait();
  auto detach = vantel::testing::asyncCall([&] {
    server_->SetListener(nullptr);
    // The flag is read once SetListener has returned, so true means the handler had finished by
    // then.
    return handlerDone.load();
  });
  // The detach cannot finish while the handler runs in the listener.
  EXPECT_EQ(detach.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(detach.get()) << "SetListener returned only after the handler";
  // The request was already running when the detach began, so its reply still goes out: 1 + 1 = 2.
  EXPECT_EQ(replyValue(call.get()), 2);
}

TEST_F(RkIpcChannelTest, AListenerMayDetachItselfFromItsOwnRequest) {
  connect();
  serverListener_.SetHandler([&](const RkIpcMessage& m) {
    // Runs inside the request that a detach would normally wait for; waiting here would deadlock.
    // The reply is still delivered afterwards.
    server_->SetListener(nullptr);
    return RecordingIpcListener::PlusOne(m);
  });
  EXPECT_EQ(replyValue(client_->SendMessageSync(request(1, 1))), 2);
}

TEST_F(RkIpcChannelTest, ARefusedPeerIsClosedAndTheServerWaitsForTheNext) {
  server_ = makeChannel(true, serverListener_);
  std::atomic<int> seen{0};
  // The counter rises with each check: the first gives 1 > 1 and refuses, the second and third
  // give 2 > 1 and 3 > 1 and admit.
  server_->SetPeerCheck([&](const platform::pipe::PeerCredentials&) { return ++seen > 1; });
  ASSERT_EQ(server_->Init(), 0);
  // The first peer to connect is refused; it sends a connect message anyway.
  std::unique_ptr<platform::pipe::NamedPipeWriter> refused;
  ASSERT_EQ(platform::pipe::NamedPipeWriter::open(kBase + "-server", refused), 0);
  RkIpcMessage connectMessage;
  connectMessage.kind = RK_IPC_MESSAGE_REQUEST;
  connectMessage.id = 1;
  connectMessage.category = RK_IPC_CATEGORY_CONNECT;
  connectMessage.command = 0;
  connectMessage.payload.clear();
  // With an empty payload the header is the whole message.
  const auto header = connectMessage.EncodeHeader();
  (void)refused->write(header.data(), header.size());
  client_ = makeChannel(false, clientListener_);
  ASSERT_EQ(client_->Init(), 0);
  ASSERT_EQ(client_->ConnectServer(), 0);
  ASSERT_TRUE(serverListener_.WaitConnected());
  EXPECT_EQ(seen.load(), 3) << "the refused peer, the client, and the pipe the client serves";
  // One failed write out of two is enough to pass, and the && stops at the first failure.
  EXPECT_FALSE(refused->write(header.data(), header.size()) && refused->write(header.data(), header.size()))
      << "the refused connection was closed";
  EXPECT_EQ(serverListener_.Connects().size(), 1u);
  EXPECT_EQ(replyValue(client_->SendMessageSync(request(1, 7))), 8);
}

TEST_F(RkIpcChannelTest, AMessageAboveTheLimitIsNotSent) {
  connect();
  RkIpcMessage big;
  big.kind = RK_IPC_MESSAGE_REQUEST;
  big.id = 5;
  big.category = RK_IPC_CATEGORY_PLAYER_CALL;
  big.command = 1;
  // One byte over the 16 MiB limit. Both ways of sending refuse it locally; the synchronous one
  // returns without the clock being moved, so it never starts a wait.
  big.payload.assign(kRkIpcMaxPayload + 1, 'x');
  big.length = static_cast<uint32_t>(big.payload.size());
  EXPECT_EQ(client_->SendMessage(big), -1);
  EXPECT_TRUE(client_->SendMessageSync(big).IsErrorMessage());
  // Exactly at the limit the message passes and arrives whole.
  big.payload.resize(kRkIpcMaxPayload);
  big.length = kRkIpcMaxPayload;
  EXPECT_EQ(client_->SendMessage(big), 0);
  ASSERT_TRUE(serverListener_.WaitRequests(1));
  EXPECT_EQ(serverListener_.Requests()[0].payload.size(), kRkIpcMaxPayload);
}

// An owner that lets its channel go when the channel reports an error: the
// last reference drops on the channel's own read thread.
class ReleasingListener : public RecordingIpcListener {
 public:
  explicit ReleasingListener(RkRefPtr<RkIpcChannel>& channel) : channel_(channel) {}
  // The detach needs the channel, so it comes before the reset. The error is recorded last: once
  // WaitErrors returns in the test, the reference is already gone and can be checked.
  void OnError(int code) override {
    channel_->SetListener(nullptr);
    channel_.reset();
    RecordingIpcListener::OnError(code);
  }

 private:
  // Refers to the test's own pointer, so the reset in OnError empties that variable.
  RkRefPtr<RkIpcChannel>& channel_;
};

TEST_F(RkIpcChannelTest, AChannelReleasedFromItsOwnReadThreadEndsCleanly) {
  connect();
  // The second reference is taken before client_ is cleared, which keeps the channel alive and
  // leaves `owned` as the only pointer the test holds to it.
  RkRefPtr<RkIpcChannel> owned = client_;
  client_->SetListener(nullptr);
  client_.reset();
  ReleasingListener owner(owned);
  owned->SetListener(&owner);
  EXPECT_EQ(replyValue(owned->SendMessageSync(request(1, 1))), 2);
  // The server's side goes; the client reads a failure and its owner drops it.
  server_->SetListener(nullptr);
  server_.reset();
  ASSERT_TRUE(owner.WaitErrors(1));
  EXPECT_EQ(owner.Errors(), std::vector<int>{2});
  EXPECT_FALSE(owned);
}

}  // namespace
