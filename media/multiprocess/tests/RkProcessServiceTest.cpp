// The process service against a host played by the test: a server channel on
// the manager pipe, host proxies on the player pipes and a recording core
// behind the stubs. Every manager command and its reply; a stub that cannot
// start leaves the table alone; the service ends when the host goes, with its
// stubs gone, and a second run serves again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkMultiProcessMain.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/RkPlayerStub.h"
#include "media/multiprocess/RkProcessService.h"
#include "media/multiprocess/testing/ManagerPipeHost.h"
#include "media/multiprocess/testing/RecordingStubCore.h"
#include "platform/pipe/NamedPipe.h"
#include "platform/pipe/PeerCredentials.h"
#include "platform/pipe/StopEvent.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::ManagerPipeHost;
using rkmultiprocess::testing::RecordingStubCore;

namespace {

class RkProcessServiceTest : public ::testing::Test {
 protected:
  // A host proxy serving the player pipe `name`.
  std::unique_ptr<RkPlayerProxy> Proxy(const std::string& name) {
    auto proxy = std::make_unique<RkPlayerProxy>();
    EXPECT_EQ(proxy->Init(name), 0);
    return proxy;
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  RecordingStubCore core_;
  RkProcessService service_{core_};
};

TEST_F(RkProcessServiceTest, AnswersEveryManagerCommandAndEndsWithItsStubsWhenTheHostGoes) {
  auto host = std::make_unique<ManagerPipeHost>();
  ASSERT_EQ(host->initResult, 0);
  auto run = vantel::testing::asyncCall([&] { return service_.Run(); });
  ASSERT_TRUE(host->listener.WaitConnected());

  // Commands without a result, and one the service does not know, get an
  // empty reply to the request.
  struct Empty {
    int32_t command;
    std::function<void(RkIpcStreamMessage&)> fill;
  };
  const Empty empties[] = {
      {RK_MANAGER_CMD_LOG_CALLBACK_STATE, [](RkIpcStreamMessage& r) { r.AppendBool(true); }},
      {RK_MANAGER_CMD_LOG_LEVEL, [](RkIpcStreamMessage& r) { r.AppendInt32(4); }},
      {RK_MANAGER_CMD_HEARTBEAT, [](RkIpcStreamMessage&) {}},
      {7, [](RkIpcStreamMessage&) {}},
  };
  for (const Empty& e : empties) {
    const RkIpcMessage reply = host->Command(e.command, e.fill);
    ASSERT_FALSE(reply.IsErrorMessage()) << e.command;
    EXPECT_EQ(reply.kind, RK_IPC_MESSAGE_REPLY);
    EXPECT_EQ(reply.id, host->lastId);
    EXPECT_EQ(reply.category, RK_IPC_CATEGORY_MANAGER_COMMAND);
    EXPECT_EQ(reply.command, e.command);
    EXPECT_EQ(reply.payload, "") << e.command;
  }

  // A player that was never made: 0 all the same.
  EXPECT_EQ(host->DestroyPlayer(42), "0");
  // Stubs that cannot start answer their error and leave the table as it was.
  EXPECT_EQ(host->CreatePlayer("\\\\.\\Pipe\\Player9"), std::to_string(kRkErrorStubChannelInit));
  auto refused = Proxy("\\\\.\\Pipe\\Player1");
  core_.failPlayers = true;
  EXPECT_EQ(host->CreatePlayer("\\\\.\\Pipe\\Player1"), std::to_string(kRkErrorStubCorePlayer));
  core_.failPlayers = false;
  EXPECT_TRUE(service_.PlayerIds().empty());
  EXPECT_EQ(core_.log.Lines(), std::vector<std::string>{"CreatePlayer() null"});

  // A stub that starts is kept under its core player's id and serves its
  // proxy.
  auto first = Proxy("\\\\.\\Pipe\\Player2");
  EXPECT_EQ(host->CreatePlayer("\\\\.\\Pipe\\Player2"), "0");
  EXPECT_EQ(service_.PlayerIds(), std::vector<int32_t>{1});
  EXPECT_EQ(first->getPlayerId(), 1);
  EXPECT_EQ(first->start(), 0);

  // A log line goes to the host as command 5 with its three values.
  service_.SendLogMessage(0, "PlayerCore", "line");
  std::vector<RkIpcMessage> requests = host->listener.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].category, RK_IPC_CATEGORY_MANAGER_COMMAND);
  EXPECT_EQ(requests[0].command, RK_MANAGER_CMD_LOG_MESSAGE);
  RkIpcStreamMessage values(requests[0]);
  EXPECT_EQ(values.ReadInt32(), 0);
  EXPECT_EQ(values.ReadString(), "PlayerCore");
  EXPECT_EQ(values.ReadString(), "line");
  EXPECT_EQ(values.Unread(), 0u);

  EXPECT_EQ(host->DestroyPlayer(1), "0");
  EXPECT_TRUE(service_.PlayerIds().empty());
  auto second = Proxy("\\\\.\\Pipe\\Player3");
  EXPECT_EQ(host->CreatePlayer("\\\\.\\Pipe\\Player3"), "0");
  EXPECT_EQ(service_.PlayerIds(), std::vector<int32_t>{2});

  host->Close();
  EXPECT_EQ(run.get(), 1);
  EXPECT_TRUE(service_.PlayerIds().empty());
  const std::vector<std::string> lines = core_.log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DestroyPlayer(player1)"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DestroyPlayer(player2)"), 1);
  // Without a manager pipe a log line is dropped at once.
  service_.SendLogMessage(0, "PlayerCore", "dropped");
}

// Run starts afresh: after a first conversation ended, a second host is served
// until it goes too.
TEST_F(RkProcessServiceTest, ASecondRunServesAgain) {
  for (int round = 0; round < 2; ++round) {
    ManagerPipeHost host;
    ASSERT_EQ(host.initResult, 0);
    auto run = vantel::testing::asyncCall([&] { return service_.Run(); });
    ASSERT_TRUE(host.listener.WaitConnected()) << round;
    EXPECT_EQ(host.DestroyPlayer(5), "0") << round;
    EXPECT_EQ(host.Command(RK_MANAGER_CMD_HEARTBEAT).payload, "") << round;
    host.Close();
    EXPECT_EQ(run.get(), 1) << round;
  }
}

// The host goes away after the child opened the host's pipe and sent its
// connect message, before it opened the child's pipe in turn: the child
// waits the host's own connect time-out (on its clock) and ends with the
// connect error, where it used to wait for good.
TEST(RkProcessServiceHostLoss, AHostLostBetweenTheTwoPipeOpensEndsTheChildAfterTheConnectWait) {
  platform::runtime::testing::TempRuntimeDir rt;
  RecordingStubCore core;
  vantel::testing::ManualClock clock;
  RkProcessService service(core, clock);
  // The host's end of the manager pipe, bare: it takes the connect message
  // and never opens the way back.
  std::unique_ptr<platform::pipe::NamedPipe> hostPipe;
  ASSERT_EQ(platform::pipe::NamedPipe::create(std::string(kRkManagerPipeName) + "-server", hostPipe), 0);
  auto run = vantel::testing::asyncCall([&] { return service.Run(); });
  platform::pipe::StopEvent stop;
  ASSERT_EQ(hostPipe->connect(stop, platform::pipe::isSameUser), platform::pipe::NamedPipe::Status::kOk);
  unsigned char header[kRkIpcHeaderSize];
  ASSERT_EQ(hostPipe->readExact(header, sizeof header, stop), platform::pipe::NamedPipe::Status::kOk);
  const RkIpcMessage connect = RkIpcMessage::DecodeHeader(header);
  EXPECT_EQ(connect.category, RK_IPC_CATEGORY_CONNECT);
  hostPipe.reset();  // the host is gone
  clock.waitForSleepers(1);
  clock.advance(RkProcessService::kHostConnectWaitUs - 1);
  clock.waitForSleepers(1);
  EXPECT_NE(run.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "ended before its time";
  clock.advance(1);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the child still waits";
  EXPECT_EQ(run.get(), kRkErrorHostNeverConnected);
  EXPECT_TRUE(service.PlayerIds().empty());
}

// Without a host the channel cannot be set up: Run gives its error, and the
// entry reports it, never 0.
TEST_F(RkProcessServiceTest, WithoutAHostRunAndTheEntryGiveTheChannelError) {
  EXPECT_EQ(service_.Run(), 2);
  char16_t test[] = u"test";
  char16_t* argv[] = {test, nullptr};
  EXPECT_EQ(RkMutilProcessMain(1, argv), 2);
}

}  // namespace
