// The core player's answers where a plain reading would hang, lie or leak:
// synchronous results, calls from inside a callback, ids taken from several
// threads, a player thread that cannot start, secrets in log lines.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkCoreExports.h"
#include "media/core/player/RkCorePlayerDeleter.h"
#include "media/core/player/RkPlayerInstanceMgr.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkWindowsPlayer.h"
#include "media/core/player/tests/RkPlayerAPITestSupport.h"
#include "media/core/testing/FailingThreadStart.h"
#include "media/core/testing/RkCoreLogCapture.h"

namespace {

TEST(RkPlayerAPIMends, SynchronousPrepareReturnsTheWorkersFailureAndKeepsTheState) {
  RkScriptedPlayer player;
  player.script.setResult(RK_PLAYER_MSG_API_PREPARE, 11000001);
  player.driveTo(RK_PLAYER_API_STATE_INITIALIZED);
  EXPECT_EQ(player.api->prepare(), 11000001);
  EXPECT_EQ(player.api->getPlayerApiState(), RK_PLAYER_API_STATE_INITIALIZED);
  player.script.setResult(RK_PLAYER_MSG_API_PREPARE, 0);
  EXPECT_EQ(player.api->prepare(), 0);
  EXPECT_EQ(player.api->getPlayerApiState(), RK_PLAYER_API_STATE_PREPARED);
  // Other synchronous calls answer what their handler returned, too.
  player.script.setResult(RK_PLAYER_MSG_API_SET_VIDEO_SURFACE, 11000013);
  EXPECT_EQ(player.api->setVideoSurface(nullptr), 11000013);
  // The life-cycle calls keep answering 0.
  player.script.setResult(RK_PLAYER_MSG_API_STOP, 11000001);
  player.script.setResult(RK_PLAYER_MSG_API_RELEASE, 11000001);
  EXPECT_EQ(player.api->stop(), 0);
  EXPECT_EQ(player.api->release(), 0);
}

// A host's message callback that, on its first info, does what `onInfo`
// says; every later report is counted.
class ReentrantHost final : public IRkPlayerMessageCallback {
 public:
  std::function<void()> onInfo;
  int laterReports = 0;
  void onASyncCallResult(int32_t, int64_t, int32_t, int32_t) override { ++laterReports; }
  void onInfoLong(int32_t, int64_t, int64_t) override {
    if (onInfo) {
      auto action = std::move(onInfo);
      onInfo = nullptr;
      action();
    } else {
      ++laterReports;
    }
  }
  void onInfoObject(int32_t, void*) override { ++laterReports; }
  void onError(int32_t, int32_t) override { ++laterReports; }
  void onDetailInfo(RkPlayerDetailInfo*) override { ++laterReports; }
};

// The worker reports twice while it handles START: an info (the host acts in
// it), then an error, which must not reach a host that destroyed the player.
void reportTwiceOnStart(RkPlayerWorkerScript& script) {
  script.setAction(RK_PLAYER_MSG_API_START, [&script](RkMessageQueue::MessageBlock&) {
    if (IRkPlayerMessageCallback* client = script.client()) client->onInfoLong(154, 0, 0);
    if (IRkPlayerMessageCallback* client = script.client()) client->onError(1001, 11000001);
  });
}

TEST(RkPlayerAPIMends, CallsFromInsideACallbackReturnInsteadOfWaitingForThemselves) {
  RkScriptedPlayer player;
  ReentrantHost host;
  int32_t releaseResult = 0, prepareResult = 0, stopResult = 0, clockResult = -1;
  // The client thread holds the state lock until start() returns, and the
  // worker may already be in START by then: the callback waits for that, so
  // that nothing else holds the lock while it runs.
  std::promise<void> startReturned;
  std::shared_future<void> startHasReturned = startReturned.get_future().share();
  host.onInfo = [&] {
    startHasReturned.wait();
    releaseResult = player.api->release();
    prepareResult = player.api->prepare();
    stopResult = player.api->stop();
    clockResult = static_cast<int32_t>(player.api->getAVSyncClock());
    EXPECT_EQ(player.api->setAudioVolume(0.5f), 0);  // asynchronous: posted as usual
  };
  reportTwiceOnStart(player.script);
  player.api->setMessageCallback(&host);
  player.driveTo(RK_PLAYER_API_STATE_PREPARED);
  const size_t before = player.script.records().size();
  player.api->start();
  startReturned.set_value();
  player.script.waitForRecords(before + 1);
  player.fence();
  EXPECT_EQ(releaseResult, 11000013);
  EXPECT_EQ(prepareResult, 11000013);
  EXPECT_EQ(stopResult, 11000013);
  EXPECT_EQ(clockResult, 0);
  EXPECT_EQ(host.laterReports, 1);  // the error: the host kept its player
  EXPECT_EQ(player.handledTypes(before),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_START, RK_PLAYER_MSG_API_SET_AUDIO_VOLUME}));
  EXPECT_EQ(player.api->release(), 0);
  EXPECT_EQ(player.script.workersDestroyed(), 1);
}

TEST(RkPlayerAPIMends, DestroyingThePlayerInsideACallbackDetachesItAndCleansUpLater) {
  RkPlayerWorkerScript script;
  ReentrantHost host;
  auto* api = new RkPlayerAPI(3, RkPlayerAPI::Seams{script.factory(), nullptr});
  script.watch(api);
  host.onInfo = [&] { rkDestroyCorePlayer(api); };
  reportTwiceOnStart(script);
  api->setMessageCallback(&host);
  api->setDataSource("/media/a.mp4");
  api->prepare();
  api->start();  // the player is gone once the worker has handled START
  script.waitForWorkersDestroyed(1);
  rkWaitForCorePlayerCleanup();
  EXPECT_TRUE(script.clientDetached());
  EXPECT_EQ(host.laterReports, 0);
  EXPECT_EQ(RkPlayerInstanceMgr::getInstance()->aliveCount(), 0u);
  const auto types = script.types();
  EXPECT_EQ(std::vector<int32_t>(types.end() - 3, types.end()),
            (std::vector<int32_t>{RK_PLAYER_MSG_API_STOP, RK_PLAYER_MSG_API_RESET, RK_PLAYER_MSG_API_RELEASE}));
}

TEST(RkPlayerAPIMends, DestroyingTheFacadeInsideACallbackReturnsToo) {
  RkPlayerWorkerScript script;
  ReentrantHost host;
  auto* facade = new RkWindowsPlayer();
  ASSERT_TRUE(facade->Init([&](int32_t id) {
    auto* api = new RkPlayerAPI(id, RkPlayerAPI::Seams{script.factory(), nullptr});
    script.watch(api);
    return RkWindowsPlayer::CorePlayerPtr(api);
  }));
  IRkWindowsPlayer* hostPointer = facade;
  host.onInfo = [&] { DestroyRkWindowsPlayer(&hostPointer); };
  reportTwiceOnStart(script);
  int window = 0;
  facade->setMessageCallback(&host);
  facade->setHwnd(&window);
  facade->setDataSource("/media/a.mp4");
  ASSERT_EQ(facade->prepare(), 0);
  facade->start();
  script.waitForWorkersDestroyed(1);
  rkWaitForCorePlayerCleanup();
  EXPECT_EQ(hostPointer, nullptr);
  EXPECT_EQ(host.laterReports, 0);
  EXPECT_EQ(RkPlayerInstanceMgr::getInstance()->aliveCount(), 0u);
}

// A client thread waits in a synchronous call (holding the state lock) while
// the callback it triggered calls the player: the call is refused instead of
// waiting for the lock forever.
TEST(RkPlayerAPIMends, ACallbackDuringAnotherThreadsSynchronousCallIsRefusedNotBlocked) {
  RkScriptedPlayer player;
  ReentrantHost host;
  int32_t volumeResult = 0, startResult = 0;
  host.onInfo = [&] {
    volumeResult = player.api->setAudioVolume(0.5f);
    startResult = player.api->start();
  };
  player.script.setAction(RK_PLAYER_MSG_API_SET_VIDEO_SURFACE, [&player](RkMessageQueue::MessageBlock&) {
    if (IRkPlayerMessageCallback* client = player.script.client()) client->onInfoLong(104, 0, 0);
  });
  player.api->setMessageCallback(&host);
  player.driveTo(RK_PLAYER_API_STATE_PREPARED);
  EXPECT_EQ(player.api->setVideoSurface(nullptr), 0);
  EXPECT_EQ(volumeResult, 11000013);
  EXPECT_EQ(startResult, 11000013);
  EXPECT_EQ(player.api->getPlayerApiState(), RK_PLAYER_API_STATE_PREPARED);
}

TEST(RkPlayerAPIMends, PlayersCreatedOnEightThreadsAtOnceGetDistinctIds) {
  std::mutex mutex;
  std::vector<int32_t> ids;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        RkWindowsPlayer facade;
        facade.Init([&](int32_t id) {
          std::lock_guard<std::mutex> lock(mutex);
          ids.push_back(id);
          // No player is needed to see the id it was given.
          return RkWindowsPlayer::CorePlayerPtr();
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(ids.size(), 400u);
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 400u);
}

TEST(RkPlayerAPIMends, APlayerWhoseThreadCannotStartIsRefused) {
  InitSDK();
  const size_t alive = RkPlayerInstanceMgr::getInstance()->aliveCount();
  {
    failing_thread_start::Scope failing;
    EXPECT_EQ(CreateRkWindowsPlayer(), nullptr);  // the sanitizer reports anything left allocated
    RkPlayerAPI api(9);
    EXPECT_FALSE(api.isPlayerThreadStarted());
    EXPECT_EQ(api.setVideoSurface(nullptr), 11000001);  // no answer to wait for
  }
  EXPECT_EQ(RkPlayerInstanceMgr::getInstance()->aliveCount(), alive);
}

TEST(RkPlayerAPIMends, LogLinesCarryNoSignedQueryAndNoDescriptionCookie) {
  RkCoreLogCapture capture;
  RkScriptedPlayer player;
  player.api->setDataSource("https://cdn.example/v/a.m3u8?token=s3cr3t&e=1");
  player.api->addAudioTrackSource("https://cdn.example/v/fr.m4a?token=s3cr3t", "fr");
  player.api->addSubtitleTrackSource("https://cdn.example/v/en.vtt?token=s3cr3t", "en");
  player.api->reset();
  const std::string description =
      "<?xml version=\"1.0\"?><assets><clip clip_drmCookie=\"k=s3cr3t\" url=\"https://x/a.mp4\"/></assets>";
  player.api->setDataSource(description.c_str());
  player.fence();
  const auto lines = capture.take();
  bool sawUrl = false, sawXml = false;
  for (const RkCoreLogLine& line : lines) {
    EXPECT_EQ(line.text.find("token="), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("clip_drmCookie"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
    sawUrl |= line.text.find("url:https://cdn.example/v/a.m3u8\n") != std::string::npos;
    sawXml |= line.text.find("url:<xml, " + std::to_string(description.size()) + " bytes>") != std::string::npos;
  }
  EXPECT_TRUE(sawUrl);
  EXPECT_TRUE(sawXml);
}

}  // namespace
