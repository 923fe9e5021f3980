// The player host's operations as RPC threads call them: posted to the UI
// loop and performed there by the player manager over a recording SDK, the
// blocking ones waiting at most the call time-out, the image ones answered
// on the calling thread.
#include "apps/player/host/PlayerIpc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "apps/player/host/PlayerMgr.h"
#include "apps/player/host/testing/FakeImageService.h"
#include "apps/player/host/testing/RecordingEventPort.h"
#include "apps/player/host/testing/RecordingSdk.h"
#include "base/rpc/Archive.h"
#include "base/rpc/Base64.h"
#include "base/rpc/RpcResult.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"

namespace {

using player_host::PlayerIpc;
using player_host::PlayerMgr;
using player_host::testing::FakeImageService;
using player_host::testing::RecordingEventPort;
using player_host::testing::RecordingSdk;
using Lines = std::vector<std::string>;

constexpr int64_t kMs = 1000;

// A connection whose server entity exists without a transport, so that
// requests can be dispatched to it directly.
class ServingPlayerIpc : public PlayerIpc {
 public:
  using PlayerIpc::PlayerIpc;
  void serveWithoutTransport() {
    m_server = new rpc::RpcEntity;
    m_server->as_server();
    registerHandlers();
  }
  ~ServingPlayerIpc() override { delete m_server; }
};

class PlayerIpcTest : public ::testing::Test {
 protected:
  ~PlayerIpcTest() override {
    if (ui_.joinable()) {
      ipc_.quitUiLoop();
      ui_.join();
    }
  }

  void startUi() {
    std::promise<std::thread::id> started;
    ui_ = std::thread([&] { ipc_.runUiLoop(); });
    // The first task tells which thread the loop runs on.
    while (!ipc_.PostTaskToUIThread([&] { started.set_value(std::this_thread::get_id()); })) std::this_thread::yield();
    uiThread_ = started.get_future().get();
  }
  // Waits until the UI loop has run everything posted so far.
  void drainUi() {
    std::promise<void> done;
    ASSERT_TRUE(ipc_.PostTaskToUIThread([&] { done.set_value(); }));
    done.get_future().wait();
  }
  // Blocks the UI thread until the returned promise is set.
  std::shared_ptr<std::promise<void>> blockUi() {
    auto release = std::make_shared<std::promise<void>>();
    auto entered = std::make_shared<std::promise<void>>();
    ipc_.PostTaskToUIThread([release, entered] {
      entered->set_value();
      release->get_future().wait();
    });
    entered->get_future().wait();
    return release;
  }
  // Every journal line was written on the UI thread.
  void expectAllOnUi() {
    for (const auto& e : sdk_.journal.entries()) EXPECT_EQ(e.thread, uiThread_) << e.text;
  }

  vantel::testing::ManualClock clock_;
  RecordingSdk sdk_;
  RecordingEventPort events_{sdk_.journal};
  PlayerMgr mgr_{sdk_.entry(), events_};
  FakeImageService images_;
  ServingPlayerIpc ipc_{mgr_, images_, clock_};
  std::thread ui_;
  std::thread::id uiThread_;
};

// Every player operation, called on an RPC-like thread, reaches the player
// manager on the UI thread with its arguments, in call order.
TEST_F(PlayerIpcTest, EveryOperationReachesTheManagerOnTheUiThread) {
  startUi();
  std::thread rpcThread([&] {
    EXPECT_EQ(ipc_.ipc_createPlayerCore(false), 1);
    EXPECT_EQ(ipc_.ipc_createPlayerCore(true), 2);
    sdk_.journal.clear();
    sdk_.player(1)->durationMs = 65000;
    sdk_.player(1)->positionMs = 1234;
    sdk_.player(1)->state = RK_PLAYER_STATE_PAUSED;
    ipc_.ipc_setDataSource(1, u"media", u"/no/such/clip.mp4", false);
    ipc_.ipc_prepareAsync(1);
    ipc_.ipc_start(1);
    ipc_.ipc_pause(1);
    ipc_.ipc_resume(1);
    ipc_.ipc_seekToAsync(1, 7000, 1, 99);
    ipc_.ipc_setAudioMute(1, true);
    ipc_.ipc_setAudioVolume(1, 42.5f);
    ipc_.ipc_setVideoSurface(1, 77);
    ipc_.ipc_setRepeat(1, true);
    ipc_.ipc_setPlaySpeedRatio(1, 2.0f);
    ipc_.ipc_resize(1, 320, 240);
    EXPECT_EQ(ipc_.ipc_getDurationMs(1), 65000);
    EXPECT_EQ(ipc_.ipc_getCurrentPositionMs(1), 1234);
    ipc_.ipc_setLoaderSource(1, u"media", u"/no/such/clip.mp4", 100, true);
    ipc_.ipc_stop(1);
    ipc_.ipc_destroyPlayerCore(2);
    EXPECT_EQ(ipc_.ipc_getDurationMs(2), -1);
  });
  rpcThread.join();
  drainUi();
  EXPECT_EQ(sdk_.journal.lines(), (Lines{"P1 SetDataSource \"/no/such/clip.mp4\"",
                                         "P1 PrepareAsync",
                                         "P1 Start",
                                         "StateChange 1 5",
                                         "P1 Pause",
                                         "P1 PauseDownload",
                                         "StateChange 1 5",
                                         "P1 Start",
                                         "P1 ResumeDownload",
                                         "StateChange 1 5",
                                         "P1 SeekWithModeAsync 7000 mode 2",
                                         "P1 SetOutputMute 1",
                                         "P1 SetAudioVolume 42.5",
                                         "P1 SetWindow 77",
                                         "P1 SetLoopback 1",
                                         "P1 SetPlaySpeedRatio 2",
                                         "P1 Presenter Resize",
                                         "P1 Presenter RePaint",
                                         "P1 GetDurationMs",
                                         "P1 GetCurrentPositionMs",
                                         "P1 SetDataSource \"\"",
                                         "P1 PrepareAsync",
                                         "P1 SetPlayerListener null",
                                         "P1 SetVideoFrameOutListener null",
                                         "P1 SetAudioFrameOutListener null",
                                         "P1 SetCaptureVideoListener null",
                                         "P1 Stop",
                                         "StateChange 1 5",
                                         "P2 SetPlayerListener null",
                                         "P2 SetVideoFrameOutListener null",
                                         "P2 SetAudioFrameOutListener null",
                                         "P2 SetCaptureVideoListener null",
                                         "P2 Stop",
                                         "StateChange 2 0",
                                         "P2 Reset",
                                         "P2 ReleasePlayer"}));
  expectAllOnUi();
}

TEST_F(PlayerIpcTest, InitPlayerRunsItsOperationsInOrderAndRefusesIdMinusOne) {
  startUi();
  ASSERT_EQ(ipc_.ipc_createPlayerCore(false), 1);
  sdk_.journal.clear();
  vantel_rpc::PlayerParam p;
  p.playerId = -1;
  ipc_.ipc_initPlayer(p);
  p.playerId = 1;
  p.filePath = u"/no/such/clip.mp4";
  p.autoPrepare = true;
  p.mute = true;
  p.windowHandle = 5;
  p.volume = 30.0f;
  p.repeat = true;
  p.speedRatio = 0.5f;
  ipc_.ipc_initPlayer(p);
  p.useLoaderSource = true;
  p.mute = false;
  ipc_.ipc_initPlayer(p);
  drainUi();
  EXPECT_EQ(sdk_.journal.lines(),
            (Lines{"P1 SetOutputMute 1", "P1 SetAudioVolume 30", "P1 SetWindow 5", "P1 SetLoopback 1",
                   "P1 SetPlaySpeedRatio 0.5", "P1 SetDataSource \"/no/such/clip.mp4\"", "P1 PrepareAsync",
                   "P1 SetOutputMute 0", "P1 SetAudioVolume 30", "P1 SetWindow 5", "P1 SetLoopback 1",
                   "P1 SetPlaySpeedRatio 0.5", "P1 SetDataSource \"\"", "P1 PrepareAsync"}));
  expectAllOnUi();
}

// Two "ipc_start" from two RPC threads: both run on the UI thread, one after the other.
TEST_F(PlayerIpcTest, TwoStartsFromTwoThreadsRunOneAfterTheOther) {
  startUi();
  ASSERT_EQ(ipc_.ipc_createPlayerCore(true), 1);
  ASSERT_EQ(ipc_.ipc_createPlayerCore(true), 2);
  sdk_.journal.clear();
  auto release = blockUi();
  std::thread a([&] { ipc_.ipc_start(1); });
  std::thread b([&] { ipc_.ipc_start(2); });
  a.join();
  b.join();
  EXPECT_TRUE(sdk_.journal.lines().empty());  // posted, not yet run
  release->set_value();
  drainUi();
  const Lines lines = sdk_.journal.lines();
  ASSERT_EQ(lines.size(), 6u);
  // Each start's three calls stay together: the second begins after the first ended.
  for (size_t i : {0u, 3u}) {
    const std::string p = lines[i].substr(0, 3);
    EXPECT_EQ(lines[i], p + "Presenter StartRenderThread");
    EXPECT_EQ(lines[i + 1], p + "Start");
    EXPECT_EQ(lines[i + 2].rfind("StateChange ", 0), 0u);
  }
  EXPECT_NE(lines[0], lines[3]);
  expectAllOnUi();
}

// Before the loop runs a posted call is dropped and a blocking one answers
// -1 at once, without waiting; the same after the loop ended.
TEST_F(PlayerIpcTest, WithoutALoopPostedCallsAreDroppedAndBlockingOnesAnswerAtOnce) {
  EXPECT_FALSE(ipc_.PostTaskToUIThread([] {}));
  ipc_.ipc_start(1);
  EXPECT_EQ(ipc_.ipc_createPlayerCore(false), -1);
  EXPECT_EQ(ipc_.ipc_getDurationMs(1), -1);
  EXPECT_EQ(clock_.sleeps(), 0);
  EXPECT_EQ(sdk_.playersMade(), 0);

  startUi();
  EXPECT_EQ(ipc_.ipc_createPlayerCore(false), 1);
  ipc_.quitUiLoop();
  ui_.join();
  EXPECT_FALSE(ipc_.PostTaskToUIThread([] {}));
  EXPECT_EQ(ipc_.ipc_createPlayerCore(false), -1);
  // Only the call the loop answered may have waited; it need not have, when the
  // loop answered before the caller began to wait.
  EXPECT_LE(clock_.sleeps(), 1);
  EXPECT_EQ(sdk_.playersMade(), 1);
}

// The host makes its loop before it connects: calls that arrive between the
// messenger's "onConnect" and the loop's start wait in the queue and are
// answered once it runs, in call order.
TEST_F(PlayerIpcTest, CallsBeforeTheLoopRunsWaitForIt) {
  ipc_.createUiLoop();
  ipc_.ipc_setRepeat(1, true);  // posted before the player exists: refused by the manager, not dropped
  std::future<int32_t> created = vantel::testing::asyncCall([&] { return ipc_.ipc_createPlayerCore(false); });
  clock_.waitForSleepers(1);
  EXPECT_EQ(sdk_.playersMade(), 0);
  startUi();
  EXPECT_EQ(created.get(), 1);
  ipc_.ipc_setRepeat(1, true);
  drainUi();
  EXPECT_EQ(sdk_.playersMade(), 1);
  EXPECT_EQ(sdk_.journal.linesStartingWith("P1 SetLoopback").size(), 1u);
  expectAllOnUi();
}

// A busy UI thread: the blocking call gives up after the call time-out with
// -1; its task, run later, writes into state it shares with the handler, not
// into the handler's stack frame.
TEST_F(PlayerIpcTest, ABlockingCallWaitsAtMostTheTimeOut) {
  startUi();
  ASSERT_EQ(ipc_.ipc_createPlayerCore(false), 1);
  sdk_.player(1)->durationMs = 5000;
  auto release = blockUi();
  const int64_t start = clock_.nowUs();
  const int earlierWaits = clock_.sleeps();
  std::future<int64_t> answer = vantel::testing::asyncCall([&] { return ipc_.ipc_getDurationMs(1); });
  const int index = clock_.waitForDeadline(start + 3000 * kMs, earlierWaits);
  EXPECT_EQ(clock_.waits()[index].deadlineUs - clock_.waits()[index].atUs, 3000 * kMs);
  clock_.advance(2999 * kMs);
  clock_.waitForSleepers(1);  // still waiting one millisecond before its deadline
  clock_.advance(1 * kMs);
  EXPECT_EQ(answer.get(), -1);
  EXPECT_TRUE(sdk_.journal.linesStartingWith("P1 GetDurationMs").empty());
  release->set_value();
  drainUi();
  EXPECT_EQ(sdk_.journal.linesStartingWith("P1 GetDurationMs").size(), 1u);
}

// A query that throws on the UI thread: the blocking call still answers -1
// at once, the loop logs the exception and goes on.
TEST_F(PlayerIpcTest, AThrowingOperationStillAnswers) {
  startUi();
  ASSERT_EQ(ipc_.ipc_createPlayerCore(false), 1);
  sdk_.player(1)->queriesThrow = true;
  EXPECT_EQ(ipc_.ipc_getDurationMs(1), -1);
  EXPECT_EQ(ipc_.ipc_getCurrentPositionMs(1), -1);
  sdk_.player(1)->queriesThrow = false;
  sdk_.player(1)->durationMs = 8000;
  EXPECT_EQ(ipc_.ipc_getDurationMs(1), 8000);
  // No answer waited for the time-out.
  EXPECT_EQ(clock_.nowUs(), 0);
}

// The image operations decode their arguments (wide texts, the size record,
// the byte vector) and answer on the calling thread while the UI thread is blocked.
TEST_F(PlayerIpcTest, ImageOperationsAnswerOnTheRpcThreadWhileTheUiIsBlocked) {
  ipc_.serveWithoutTransport();
  startUi();
  auto release = blockUi();
  auto call = [&](const std::string& request) {
    const std::string reply = rpc::base64_decode(ipc_.server()->dispatch(request.data(), request.size()));
    return reply;
  };
  auto request = [](const std::string& name, const auto&... args) {
    std::string bytes;
    rpc::OutputArchive ar(bytes);
    ar(name, args...);
    return bytes;
  };
  auto intAnswer = [](const std::string& reply) {
    rpc::InputArchive ar(reply.data(), reply.size());
    rpc::RpcResult<int32_t> r;
    rpc::readReply(ar, r);
    return r.value;
  };
  auto scanAnswer = [](const std::string& reply) {
    rpc::InputArchive ar(reply.data(), reply.size());
    rpc::RpcResult<vantel_rpc::QRScanResultRpc> r;
    rpc::readReply(ar, r);
    return r.value;
  };
  EXPECT_EQ(intAnswer(call(request("ipc_resampleImage", std::u16string(u"/a/pic.png"), std::u16string(u"/out/b"),
                                   player_media::ImageSize{640, 480}))),
            11);
  EXPECT_EQ(intAnswer(call(
                request("ipc_decodeImage", std::u16string(u"/a/pic.png"), std::u16string(u"map1"), int32_t{4096}))),
            12);
  EXPECT_EQ(scanAnswer(call(request("ipc_scanQRCode", std::u16string(u"/a/code.png")))).results.at(0).data,
            "from a file");
  EXPECT_EQ(scanAnswer(call(request("IpcScanQRCode", std::vector<uint8_t>{0, 128, 255}, int32_t{3}, int32_t{1})))
                .results.at(0)
                .format,
            2048);
  const auto calls = images_.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text, "resample /a/pic.png /out/b 640x480");
  EXPECT_EQ(calls[1].text, "decode /a/pic.png map1 4096");
  EXPECT_EQ(calls[2].text, "scan file /a/code.png");
  EXPECT_EQ(calls[3].text, "scan grey 0,128,255, 3x1");
  for (const auto& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id());
  release->set_value();
}

}  // namespace

namespace {

// The players the messenger still holds: made by ipc_createPlayerCore, let
// go by its ipc_destroyPlayerCore request (an unknown id changes nothing).
TEST_F(PlayerIpcTest, ThePlayersLeftAreThoseMadeAndNotDestroyed) {
  startUi();
  EXPECT_EQ(ipc_.playersLeft(), 0u);
  EXPECT_EQ(ipc_.ipc_createPlayerCore(false), 1);
  EXPECT_EQ(ipc_.ipc_createPlayerCore(true), 2);
  EXPECT_EQ(ipc_.playersLeft(), 2u);
  ipc_.ipc_destroyPlayerCore(7);
  ipc_.ipc_destroyPlayerCore(1);
  EXPECT_EQ(ipc_.playersLeft(), 1u);
  ipc_.ipc_destroyPlayerCore(2);
  EXPECT_EQ(ipc_.playersLeft(), 0u);
  drainUi();
}

// How the end of the connection ends the host: a normal end only when the
// messenger still runs and holds no player; the messenger's own process is
// read from /proc.
TEST(PlayerIpcEnding, ANormalEndNeedsARunningMessengerWithNoPlayerLeft) {
  const struct {
    bool runs;
    size_t left;
    int status;
  } rows[] = {{true, 0, PlayerIpc::kExitNormal},
              {true, 1, PlayerIpc::kExitMessengerLost},
              {false, 0, PlayerIpc::kExitMessengerLost},
              {false, 2, PlayerIpc::kExitMessengerLost}};
  for (const auto& row : rows) EXPECT_EQ(PlayerIpc::endingOf(row.runs, row.left).status, row.status);
  EXPECT_EQ(PlayerIpc::kExitNormal, 0);
  EXPECT_EQ(PlayerIpc::kExitMessengerLost, 3);

  EXPECT_TRUE(PlayerIpc::processRuns(std::to_string(::getpid())));
  for (const char* text : {"", "abc", "12x", "-1", "999999999"}) EXPECT_FALSE(PlayerIpc::processRuns(text)) << text;
  // A child that has ended and is not reaped yet is a zombie: gone.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(PlayerIpc::processRuns(std::to_string(child)));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

}  // namespace
