// The pipe channel against an independent peer in a second process: the
// Python peer of testing/, written from the wire's description alone.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkPortableBinarySerialize.h"
#include "media/multiprocess/RkRefPtr.h"
#include "media/multiprocess/testing/PipePeer.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"
#include "platform/pipe/PipeErrors.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/Hex.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::PipePeer;
using rkmultiprocess::testing::RecordingIpcListener;

namespace {

const std::string kPlayerBase = "\\\\.\\Pipe\\Player1";

// The payload of one archive holding the i32 `value`, in hex, as the peer prints it.
std::string i32Hex(int32_t value) {
  std::string bytes;
  RkPortableBinarySerialize(bytes).SaveInt32(value);
  return support::encodeHexLower(bytes);
}

RkIpcStreamMessage callWith(int64_t id, int32_t value, int32_t command = 1) {
  RkIpcStreamMessage m(RK_IPC_CATEGORY_PLAYER_CALL, command);
  m.id = id;
  m.AppendInt32(value);
  return m;
}

int32_t valueOf(const RkIpcMessage& reply) {
  RkIpcStreamMessage m(reply);
  return m.ReadInt32();
}

// "msg KIND ID CAT CMD LENGTH HEX" as the peer prints a message.
std::string msgLine(int kind, int64_t id, int category, int command, const std::string& payloadHex) {
  std::ostringstream s;
  s << "msg " << kind << " " << id << " " << category << " " << command << " "
    << (payloadHex == "-" ? 0 : payloadHex.size() / 2) << " " << payloadHex;
  return s.str();
}

class RkIpcChannelPeerTest : public ::testing::Test {
 protected:
  RkRefPtr<RkIpcChannel> makeChannel(bool server) {
    auto channel = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kPlayerBase, server, clock_));
    channel->SetListener(&listener_);
    return channel;
  }
  // Our server with the Python client connected.
  void serveAPythonClient() {
    channel_ = makeChannel(true);
    ASSERT_EQ(channel_->Init(), 0);
    peer_ = std::make_unique<PipePeer>("client", kPlayerBase);
    ASSERT_EQ(peer_->Do("init"), "init 0");
    ASSERT_EQ(peer_->Do("connect"), "sent");
    ASSERT_TRUE(listener_.WaitConnected());
  }
  void TearDown() override {
    if (channel_) channel_->SetListener(nullptr);
    channel_.reset();
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::ManualClock clock_;
  RecordingIpcListener listener_;
  RkRefPtr<RkIpcChannel> channel_;
  std::unique_ptr<PipePeer> peer_;
};

TEST_F(RkIpcChannelPeerTest, HandshakeWithOurServerThenCallsBothWays) {
  serveAPythonClient();
  EXPECT_EQ(listener_.Connects().at(0).id, 1);
  // The peer calls us: our listener answers on the pool, the reply goes back.
  ASSERT_EQ(peer_->Do("send 2 5 2 3 i32:41"), "sent");
  EXPECT_EQ(peer_->Do("recv"), msgLine(1, 5, 2, 3, i32Hex(42)));
  // We call the peer.
  auto call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(61, 7, 9)); });
  ASSERT_EQ(peer_->Do("answer 1"), "answered 1");
  const RkIpcMessage reply = call.get();
  EXPECT_EQ(reply.kind, RK_IPC_MESSAGE_REPLY);
  EXPECT_EQ(reply.id, 61);
  EXPECT_EQ(reply.command, 9);
  EXPECT_EQ(valueOf(reply), 1007);
}

TEST_F(RkIpcChannelPeerTest, HandshakeWithAPythonServer) {
  PipePeer server("server", kPlayerBase);
  ASSERT_EQ(server.Do("init"), "init 0");
  channel_ = makeChannel(false);
  ASSERT_EQ(channel_->Init(), 0);
  ASSERT_EQ(channel_->ConnectServer(), 0);
  const std::string connected = server.Do("accept");
  EXPECT_EQ(connected.rfind("connected ", 0), 0u) << connected;
  ASSERT_EQ(server.Do("send 2 8 3 4 i32:99"), "sent");
  EXPECT_EQ(server.Do("recv"), msgLine(1, 8, 3, 4, i32Hex(100)));
  auto call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(3, 1)); });
  ASSERT_EQ(server.Do("answer 1"), "answered 1");
  EXPECT_EQ(valueOf(call.get()), 1001);
}

TEST_F(RkIpcChannelPeerTest, AClientStartedBeforeItsServerGetsError2) {
  channel_ = makeChannel(false);
  EXPECT_EQ(channel_->Init(), platform::pipe::kErrorFileNotFound);
  PipePeer client("client", kPlayerBase);
  EXPECT_EQ(client.Do("init"), "init 2") << "the peer sees the same of our missing server";
}

TEST_F(RkIpcChannelPeerTest, SynchronousCallsRunningAtOnceGetTheirOwnReplies) {
  serveAPythonClient();
  constexpr int kCalls = 6;
  std::vector<std::future<RkIpcMessage>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(vantel::testing::asyncCall([&, i] { return channel_->SendMessageSync(callWith(100 + i, i)); }));
  // The peer collects all six requests and answers them last to first.
  ASSERT_EQ(peer_->Do("answer " + std::to_string(kCalls)), "answered 6");
  for (int i = 0; i < kCalls; ++i) {
    const RkIpcMessage reply = calls[static_cast<size_t>(i)].get();
    EXPECT_EQ(reply.id, 100 + i);
    EXPECT_EQ(valueOf(reply), 1000 + i);
  }
}

TEST_F(RkIpcChannelPeerTest, AReplyAfterTheWaitIsDropped) {
  serveAPythonClient();
  auto call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(70, 1)); });
  EXPECT_EQ(peer_->Do("recv"), msgLine(2, 70, 2, 1, i32Hex(1)));
  clock_.waitForSleepers(1);
  clock_.advance(RkIpcChannel::kReplyWaitUs);
  EXPECT_TRUE(call.get().IsErrorMessage());
  // The late reply, then a reply to an id nobody waits for: both dropped.
  ASSERT_EQ(peer_->Do("send 1 70 2 1 i32:5"), "sent");
  ASSERT_EQ(peer_->Do("send 1 12345 2 1 i32:6"), "sent");
  call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(71, 2)); });
  ASSERT_EQ(peer_->Do("answer 1"), "answered 1");
  const RkIpcMessage reply = call.get();
  EXPECT_EQ(reply.id, 71);
  EXPECT_EQ(valueOf(reply), 1002);
}

TEST_F(RkIpcChannelPeerTest, KillingThePeerEndsEveryWaitAtOnce) {
  serveAPythonClient();
  std::vector<std::future<RkIpcMessage>> calls;
  for (int i = 0; i < 3; ++i)
    calls.push_back(vantel::testing::asyncCall([&, i] { return channel_->SendMessageSync(callWith(200 + i, i)); }));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(peer_->Do("recv").substr(0, 5), "msg 2");
  clock_.waitForSleepers(3);
  peer_->Kill();
  // The clock never moves: only the read failure can end the waits.
  for (auto& call : calls) EXPECT_TRUE(call.get().IsErrorMessage());
  ASSERT_TRUE(listener_.WaitErrors(1));
  EXPECT_EQ(listener_.Errors(), std::vector<int>{2});
  EXPECT_TRUE(channel_->SendMessageSync(callWith(300, 0)).IsErrorMessage()) << "closed: at once";
}

TEST_F(RkIpcChannelPeerTest, AnOversizedLengthClosesTheChannelAndAClosedChannelWritesNoCalls) {
  serveAPythonClient();
  ASSERT_EQ(peer_->Do("header 2 9 2 1 " + std::to_string(kRkIpcMaxPayload + 1)), "sent");
  ASSERT_TRUE(listener_.WaitErrors(1));
  EXPECT_EQ(listener_.Errors(), std::vector<int>{2});
  EXPECT_EQ(peer_->Do("wait-closed"), "closed") << "the channel hung up on the peer";
  // A synchronous call now returns at once and writes nothing; a plain
  // message still goes out, and it is the next thing the peer sees.
  EXPECT_TRUE(channel_->SendMessageSync(callWith(400, 1)).IsErrorMessage());
  ASSERT_EQ(channel_->SendMessage(callWith(401, 2)), 0);
  EXPECT_EQ(peer_->Do("recv"), msgLine(2, 401, 2, 1, i32Hex(2)));
  // A length at the limit is no failure.
  EXPECT_EQ(kRkIpcMaxPayload, 16u * 1024 * 1024);
}

TEST_F(RkIpcChannelPeerTest, ASecondClientIsShutOutWhileTheFirstConversationGoesOn) {
  serveAPythonClient();
  EXPECT_EQ(peer_->Do("intrude"), "intruder closed");
  EXPECT_EQ(listener_.Connects().size(), 1u);
  auto call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(500, 3)); });
  ASSERT_EQ(peer_->Do("answer 1"), "answered 1");
  EXPECT_EQ(valueOf(call.get()), 1003);
  ASSERT_EQ(peer_->Do("send 2 501 2 1 i32:7"), "sent");
  EXPECT_EQ(peer_->Do("recv"), msgLine(1, 501, 2, 1, i32Hex(8)));
  for (const RkIpcMessage& r : listener_.Requests()) EXPECT_NE(r.id, 100) << "the intruder's request was not run";
}

TEST_F(RkIpcChannelPeerTest, WritesBeforeTheConnectAreHeldAndSentInOrder) {
  channel_ = makeChannel(true);
  ASSERT_EQ(channel_->Init(), 0);
  ASSERT_EQ(channel_->SendMessage(callWith(601, 1)), 0);
  // A call whose caller gives up before the peer is there is never sent.
  auto call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(602, 2)); });
  clock_.waitForSleepers(1);
  clock_.advance(RkIpcChannel::kReplyWaitUs);
  EXPECT_TRUE(call.get().IsErrorMessage());
  ASSERT_EQ(channel_->SendMessage(callWith(603, 3)), 0);
  // A call still waiting when the peer comes goes out in its place.
  call = vantel::testing::asyncCall([&] { return channel_->SendMessageSync(callWith(604, 4)); });
  clock_.waitForSleepers(1);

  peer_ = std::make_unique<PipePeer>("client", kPlayerBase);
  ASSERT_EQ(peer_->Do("init"), "init 0");
  ASSERT_EQ(peer_->Do("connect"), "sent");
  EXPECT_EQ(peer_->Do("recv"), msgLine(2, 601, 2, 1, i32Hex(1)));
  EXPECT_EQ(peer_->Do("recv"), msgLine(2, 603, 2, 1, i32Hex(3)));
  EXPECT_EQ(peer_->Do("recv"), msgLine(2, 604, 2, 1, i32Hex(4)));
  ASSERT_EQ(peer_->Do("send 1 604 2 1 i32:44"), "sent");
  EXPECT_EQ(valueOf(call.get()), 44);
}

TEST_F(RkIpcChannelPeerTest, MessagesOfKind0OrId0AreIgnoredAndAnyOtherKindIsARequest) {
  serveAPythonClient();
  ASSERT_EQ(peer_->Do("send 0 11 2 1 i32:1"), "sent");
  ASSERT_EQ(peer_->Do("send 2 0 2 1 i32:2"), "sent");
  ASSERT_EQ(peer_->Do("send 7 13 2 1 i32:3"), "sent");
  EXPECT_EQ(peer_->Do("recv"), msgLine(1, 13, 2, 1, i32Hex(4)));
  // A second connect message on a running conversation changes nothing.
  ASSERT_EQ(peer_->Do("send 1 0 0 0"), "sent");
  ASSERT_EQ(peer_->Do("send 2 14 2 1 i32:5"), "sent");
  EXPECT_EQ(peer_->Do("recv"), msgLine(1, 14, 2, 1, i32Hex(6)));
  std::set<int64_t> ids;
  for (const RkIpcMessage& r : listener_.Requests()) ids.insert(r.id);
  EXPECT_EQ(ids, (std::set<int64_t>{13, 14}));
  EXPECT_EQ(listener_.Connects().size(), 1u);
}

}  // namespace
